#include "atspi_objects.h"

#include <cstring>

namespace platform::linux_desktop::atspi {

Accessible adopt(AtspiAccessible* accessible)
{
    return accessible ? Accessible(accessible, [](AtspiAccessible* a) { g_object_unref(a); }) : nullptr;
}

Accessible retain(AtspiAccessible* accessible)
{
    return accessible ? adopt(static_cast<AtspiAccessible*>(g_object_ref(accessible))) : nullptr;
}

const char* busNameOf(AtspiAccessible* accessible)
{
    auto* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus_name ? object->app->bus_name : nullptr;
}

bool sameObject(AtspiAccessible* a, AtspiAccessible* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const char* busA = busNameOf(a);
    const char* busB = busNameOf(b);
    const char* pathA = ATSPI_OBJECT(a)->path;
    const char* pathB = ATSPI_OBJECT(b)->path;
    return busA && busB && pathA && pathB && std::strcmp(busA, busB) == 0 && std::strcmp(pathA, pathB) == 0;
}

std::string keyOf(AtspiAccessible* accessible)
{
    const char* bus = busNameOf(accessible);
    const char* path = ATSPI_OBJECT(accessible)->path;
    return std::string(bus ? bus : "") + '\n' + (path ? path : "");
}

std::string validUtf8(const char* text)
{
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    gchar* repaired = g_utf8_make_valid(text, -1);
    std::string result = repaired;
    g_free(repaired);
    return result;
}

std::optional<std::string> takeText(gchar* text)
{
    if (!text)
        return std::nullopt;
    std::string result = validUtf8(text);
    g_free(text);
    return result;
}

double secondsNow()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace platform::linux_desktop::atspi
