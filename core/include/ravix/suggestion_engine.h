#pragma once

// Chooses the clips offered under a focused input field of another application: the clips of
// the field's kind, and values taken apart from stored address clips (a postal code, an
// address without its postal code, or the one part the field asks for). Such a value comes as
// a derived clip that exists only in the result. Clips copied in the field's own application
// come first, then newest first. Pure functions; they run on the caller's thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ravix/clip_item.h"
#include "ravix/field_hints.h"

namespace ravix::SuggestionEngine {

// At most limit clips for a field wanting target, best first. from is the history, newest
// first; it is only read.
std::vector<ClipItem> suggestions(std::span<const ClipItem> from, const FieldTarget& target,
                                  std::optional<std::string_view> preferredBundleID, std::size_t limit);

// Whether a goes before b: a clip from the preferred application before one that is not,
// otherwise the later date first. Equal dates answer false both ways.
bool precedes(const ClipItem& a, const ClipItem& b, std::optional<std::string_view> preferredBundleID);

}  // namespace ravix::SuggestionEngine
