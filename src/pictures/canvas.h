// A 160 x 100 picture in colour indices with a few shapes for drawing the demo set. The
// screen shows its pixels 1.2 times as tall as wide, so round shapes are drawn wider.
#pragma once

#include <cstdint>

#include "graphics/picture_file.h"

namespace tival::pictures {

inline constexpr double pixel_aspect = 1.2;  // height over width of a screen pixel

class Canvas {
 public:
  explicit Canvas(std::uint8_t background);
  [[nodiscard]] const graphics::IndexedImage& image() const { return image_; }

  void set(int x, int y, std::uint8_t colour);
  void rectangle(int left, int top, int right, int bottom, std::uint8_t colour);
  // An ellipse around (cx, cy) with radii in screen-looking units: rx across, ry up.
  void ellipse(double cx, double cy, double rx, double ry, std::uint8_t colour);
  // A round disc that looks round on the screen; radius in pixel rows.
  void disc(double cx, double cy, double radius_rows, std::uint8_t colour);
  void line(double x0, double y0, double x1, double y1, double thickness, std::uint8_t colour);
  // An arc of the ellipse between the angles (radians, 0 to the right, counter-clockwise).
  void arc(double cx, double cy, double rx, double ry, double from, double to, double thickness,
           std::uint8_t colour);

 private:
  graphics::IndexedImage image_;
};

}  // namespace tival::pictures
