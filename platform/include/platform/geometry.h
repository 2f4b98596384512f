#pragma once

// Points, sizes and rectangles in points, spanning all screens. Two coordinate spaces use
// these same types, and every interface says which one it speaks:
// - accessibility coordinates: origin at the top-left corner of the primary screen, y grows
//   downwards, a rectangle's origin is its top-left corner;
// - screen coordinates: origin at the bottom-left corner of the primary screen, y grows
//   upwards, a rectangle's origin is its bottom-left corner.

#include <algorithm>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    // The edges work on the standardised rectangle, so a negative width or height counts
    // as the same rectangle drawn the other way.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return maxX() - minX(); }
    double height() const { return maxY() - minY(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform
