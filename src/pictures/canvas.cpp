/*
 * Draws filled shapes into a frame of colour indices by overwriting, so later shapes cover earlier
 * ones. Discs and lines are made of ellipses and arcs of lines; the shapes write their pixels
 * through set, which drops those outside the frame.
 */
#include "pictures/canvas.h"

#include <algorithm>
#include <cmath>

namespace tival::pictures {

Canvas::Canvas(std::uint8_t background)
    : image_{graphics::frame_width_px,
             graphics::frame_height_rows,
             std::vector<std::uint8_t>(graphics::frame_width_px * graphics::frame_height_rows,
                                       background)} {}

void Canvas::set(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= image_.width_px || y >= image_.height_rows) return;
  image_.pixels[static_cast<std::size_t>(y * image_.width_px + x)] = colour;
}

void Canvas::rectangle(int left, int top, int right, int bottom, std::uint8_t colour) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) set(x, y, colour);
  }
}

void Canvas::ellipse(double cx, double cy, double rx, double ry, std::uint8_t colour) {
  // The casts cut toward zero, so the box is widened by a pixel on each side. A pixel counts by
  // its centre: with cx 10 and rx 2, columns 8 to 11 are filled.
  for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y) {
    for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
      const double dx = (x + 0.5 - cx) / rx;
      const double dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) set(x, y, colour);
    }
  }
}

void Canvas::disc(double cx, double cy, double radius_rows, std::uint8_t colour) {
  ellipse(cx, cy, radius_rows * pixel_aspect, radius_rows, colour);
}

void Canvas::line(double x0, double y0, double x1, double y1, double thickness,
                  std::uint8_t colour) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  // Ellipses are stamped about half a pixel apart. At least one step keeps the division below
  // defined, so a line of length 0 still leaves a dot.
  const int steps = std::max(1, static_cast<int>(length * 2));
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    ellipse(x0 + (x1 - x0) * t,
            y0 + (y1 - y0) * t,
            thickness * pixel_aspect / 2,
            thickness / 2,
            colour);
  }
}

void Canvas::arc(double cx, double cy, double rx, double ry, double from, double to,
                 double thickness, std::uint8_t colour) {
  const int steps = 64;
  for (int i = 0; i < steps; ++i) {
    const double a0 = from + (to - from) * i / steps;
    const double a1 = from + (to - from) * (i + 1) / steps;
    // Rows grow downwards, so the sine is subtracted to turn counter-clockwise. Each chord starts
    // where the last one ended.
    line(cx + rx * std::cos(a0),
         cy - ry * std::sin(a0),
         cx + rx * std::cos(a1),
         cy - ry * std::sin(a1),
         thickness,
         colour);
  }
}

}  // namespace tival::pictures
