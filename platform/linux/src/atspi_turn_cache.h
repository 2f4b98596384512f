#pragma once

// One look at a field asks for several of its attributes, its role twice (role and subrole)
// and its position and size, which come from one call each. What an object answered is kept
// here until the main loop turns, so one look costs one call per kind of answer.
//
// Main thread only.

#include "atspi_objects.h"

#include <map>
#include <optional>
#include <string>

#include "platform/lifetime_guard.h"

namespace platform::linux_desktop::atspi {

// Where an object is: none while it is not laid out yet (a page being built answers -1 or an
// empty size). A place off every screen is a place all the same: a field scrolled out of sight
// is still where it is.
struct Extents {
    bool hasComponent = false;
    std::optional<AtspiRect> rect;
};

using ObjectAttributes = std::map<std::string, std::string>;

class TurnCache final {
public:
    TurnCache() = default;
    TurnCache(const TurnCache&) = delete;
    TurnCache& operator=(const TurnCache&) = delete;

    // What the object answered this turn, or else what read() answers now, kept for the turn.
    template <class Read>
    const ObjectAttributes& attributes(AtspiAccessible* accessible, Read&& read)
    {
        return remember(turn_.attributes, accessible, read);
    }
    template <class Read>
    const Extents& extents(AtspiAccessible* accessible, Read&& read)
    {
        return remember(turn_.extents, accessible, read);
    }
    template <class Read>
    const std::optional<AtspiRole>& role(AtspiAccessible* accessible, Read&& read)
    {
        return remember(turn_.roles, accessible, read);
    }

private:
    struct Turn {
        std::map<std::string, ObjectAttributes> attributes;
        std::map<std::string, Extents> extents;
        std::map<std::string, std::optional<AtspiRole>> roles;
    };

    template <class Value, class Read>
    const Value& remember(std::map<std::string, Value>& kept, AtspiAccessible* accessible, Read& read)
    {
        auto key = keyOf(accessible);
        auto it = kept.find(key);
        if (it == kept.end()) {
            it = kept.emplace(std::move(key), read()).first;
            clearSoon();
        }
        return it->second;
    }

    void clearSoon();

    Turn turn_;
    bool clearScheduled_ = false;
    LifetimeGuard guard_;  // watched by the scheduled clearing
};

}  // namespace platform::linux_desktop::atspi
