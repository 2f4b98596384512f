#pragma once

// Clips for the view tests.

#include <string>

#include "ravix/clip_item.h"

namespace uitest {

ravix::ClipItem clip(std::string text, ravix::ClipKind kind = ravix::ClipKind::text);

}  // namespace uitest
