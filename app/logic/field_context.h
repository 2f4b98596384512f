#pragma once
// SCRATCH: compile check only, removed before commit
#include <optional>
#include <string>
#include "platform/accessibility.h"
#include "ravix/field_hints.h"
namespace nimbra {
struct FieldContext { platform::AXElement element; std::optional<std::string> bundleID; std::optional<ravix::FieldTarget> target; std::optional<platform::Rect> frameAX; bool isEmpty = true; std::string hint; };
}
