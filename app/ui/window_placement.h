#pragma once

// Moves the program's windows in screen coordinates (bottom-left origin, y up; platform/
// geometry.h) and reads their frames back. Qt places windows by their top-left corner in
// coordinates with y down from the primary screen's top, the same space as accessibility.

#include "platform/geometry.h"
#include "platform/screens.h"

class QWidget;

namespace nimbra {

// Moves the window so that its bottom-left corner lies at the origin.
void setFrameOrigin(QWidget& window, const platform::Screens& screens, platform::Point origin);
// The window's frame in screen coordinates.
platform::Rect screenFrame(const QWidget& window, const platform::Screens& screens);

}  // namespace nimbra
