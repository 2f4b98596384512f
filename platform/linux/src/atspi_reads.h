#pragma once

// What the program reads of another application's object: its role, states, texts, object
// attributes, place, label and children. Each read is one call through the hang detection;
// the answers that one look at a field asks for more than once come from the turn cache.
// Main thread only.

#include "atspi_hang_detection.h"
#include "atspi_objects.h"
#include "atspi_turn_cache.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace platform::linux_desktop::atspi {

class Reads final {
public:
    Reads(HangDetection& hangs, TurnCache& turn) : hangs_(hangs), turn_(turn) {}
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    std::optional<AtspiRole> role(AtspiAccessible* accessible);
    // None for a hung or defunct object: a timed-out or vanished object reads as "defunct"
    // rather than failing.
    std::optional<StateSet> stateSet(AtspiAccessible* accessible);
    // A text the object answers with one call: its name, description or id.
    std::optional<std::string> text(AtspiAccessible* accessible, gchar* (*get)(AtspiAccessible*, GError**));
    // What is typed into a text object.
    std::optional<std::string> textContent(AtspiAccessible* accessible);
    const ObjectAttributes& objectAttributes(AtspiAccessible* accessible);
    // The first of the keys the object's attributes hold a non-empty value for.
    std::optional<std::string> objectAttribute(AtspiAccessible* accessible, std::initializer_list<const char*> keys);
    const Extents& extents(AtspiAccessible* accessible);
    Accessible labelledBy(AtspiAccessible* accessible);
    Accessible child(AtspiAccessible* parent, int index);
    int childCount(AtspiAccessible* parent);
    Accessible parent(AtspiAccessible* accessible);
    // Whether the application answers a call at all (it may have quit).
    bool answers(AtspiAccessible* accessible);

    // One of the object's interfaces; asking may be a call into its application.
    template <class Interface>
    Interface* interfaceOf(AtspiAccessible* accessible, Interface* (*get)(AtspiAccessible*))
    {
        Interface* found = nullptr;
        if (!hangs_.call(accessible, [&](GError**) { found = get(accessible); }) && found) {
            g_object_unref(found);
            found = nullptr;
        }
        return found;
    }

private:
    ObjectAttributes readObjectAttributes(AtspiAccessible* accessible);
    Extents readExtents(AtspiAccessible* accessible);

    HangDetection& hangs_;
    TurnCache& turn_;
};

}  // namespace platform::linux_desktop::atspi
