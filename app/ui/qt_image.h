#pragma once

// The program's RGBA images as the toolkit's.

#include <QImage>

#include "platform/image.h"

namespace nimbra {

// A copy of the pixels; a null image when the buffer does not match the size.
QImage toQImage(const platform::Image& image);

}  // namespace nimbra
