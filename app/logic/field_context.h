#pragma once

// A snapshot of the focused editable text field of another application, as the focus watcher
// reports it: the element, its application's bundle identifier, what the field wants as far
// as its hint texts tell, its frame in accessibility coordinates, whether it is empty and the
// joined, lower-cased hint. A value; copies name the same element. Password fields never
// make one.

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/running_application.h"
#include "ravix/field_hints.h"

namespace nimbra {

struct FieldContext {
    platform::AXElement element;
    std::optional<std::string> bundleID;
    std::optional<ravix::FieldTarget> target;
    std::optional<platform::Rect> frameAX;
    bool isEmpty = true;
    std::string hint;

    // The roles that count as text inputs.
    static bool isTextRole(std::string_view role);

    // The context of a focused element owned by the given application; none when the element
    // is not a text input or is a password field, or its role cannot be read.
    static std::optional<FieldContext> make(platform::Accessibility& accessibility, const platform::AXElement& element,
                                            const std::optional<platform::RunningApplication>& application);

    // Only what decides whether a context changed for the same element: none when make()
    // would make none, else whether the field is empty. A few reads instead of all of them.
    static std::optional<bool> emptiness(platform::Accessibility& accessibility, const platform::AXElement& element);
};

// An element's frame from "AXPosition" and "AXSize" (accessibility coordinates); none as
// soon as one of them cannot be read.
std::optional<platform::Rect> elementFrame(platform::Accessibility& accessibility, const platform::AXElement& element);

}  // namespace nimbra
