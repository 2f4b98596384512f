#pragma once

// Handles to AT-SPI objects and the few helpers that every part of the accessibility backend
// shares: reference-counted handles, which application an object belongs to, when two
// handles name one object, and texts made valid UTF-8. Main thread only.

// GLib and libatspi come before Qt: Qt's "signals" keyword would break their headers.
#include <atspi/atspi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform::linux_desktop::atspi {

using Accessible = std::shared_ptr<AtspiAccessible>;
using Clock = std::chrono::steady_clock;

// How long a call to the bus daemon or its launcher may take; they answer in well under a
// millisecond.
constexpr int busCallTimeoutMs = 500;
// Where every application on the bus (and the registry) shows its root object.
inline const char* const rootPath = "/org/a11y/atspi/accessible/root";

// Takes over the reference the caller holds.
Accessible adopt(AtspiAccessible* accessible);
// Adds a reference of its own.
Accessible retain(AtspiAccessible* accessible);

// The bus name of the object's application; none for an object libatspi knows no application of.
const char* busNameOf(AtspiAccessible* accessible);
// Two handles name one object when they are the same path of the same bus connection.
bool sameObject(AtspiAccessible* a, AtspiAccessible* b);
// The object's bus name and path, as one key.
std::string keyOf(AtspiAccessible* accessible);

std::string validUtf8(const char* text);
// Frees the text.
std::optional<std::string> takeText(gchar* text);

double secondsNow();

// An object's states, freed with it.
class StateSet final {
public:
    explicit StateSet(AtspiStateSet* set) : set_(set) {}
    ~StateSet()
    {
        if (set_)
            g_object_unref(set_);
    }
    StateSet(const StateSet&) = delete;
    StateSet& operator=(const StateSet&) = delete;
    StateSet(StateSet&& other) noexcept : set_(std::exchange(other.set_, nullptr)) {}
    bool has(AtspiStateType state) const { return set_ && atspi_state_set_contains(set_, state); }

private:
    AtspiStateSet* set_;
};

}  // namespace platform::linux_desktop::atspi
