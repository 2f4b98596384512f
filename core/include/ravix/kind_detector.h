#pragma once

// Decides what a copied text is. Stateless but for one process-wide data detector (dates,
// postal addresses, links in free text), created on first use and shared read-only.

#include <string_view>

#include "ravix/clip_kind.h"

namespace ravix::KindDetector {

// Never answers image; never throws.
ClipKind detect(std::string_view text);

// Whether a normalised text looks like a Japanese postal address.
bool looksLikeAddress(std::string_view normalized);

}  // namespace ravix::KindDetector
