#include "pictures/demo.h"

#include <cmath>
#include <numbers>

#include "pictures/canvas.h"

namespace tival::pictures {
namespace {

// Colour indices of the standard palette.
enum : std::uint8_t {
  Black = 0,
  Blue = 1,
  Green = 2,
  Cyan = 3,
  Red = 4,
  Magenta = 5,
  Brown = 6,
  LightGrey = 7,
  DarkGrey = 8,
  LightBlue = 9,
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

constexpr double pi = std::numbers::pi;

// A wide almond eye in the middle of the picture; closed, the lid comes down.
Scene eye() {
  const auto draw = [](bool closed) {
    Canvas c(Blue);
    for (int y = 0; y < 100; y += 10) c.rectangle(0, y, 159, y + 4, y % 20 == 0 ? Blue : Magenta);
    c.ellipse(80, 50, 66, 36, Brown);  // the skin around the eye
    if (closed) {
      c.ellipse(80, 50, 54, 24, LightRed);
      c.arc(80, 38, 54, 16, pi * 1.05, pi * 1.95, 2.5, Black);
      for (int i = 0; i < 7; ++i) {
        const double a = pi * (1.15 + 0.7 * i / 6.0);
        const double x = 80 + 54 * std::cos(a);
        const double y = 38 - 16 * std::sin(a);
        c.line(x, y, x + (x - 80) * 0.12, y + 8, 1.5, Black);
      }
    } else {
      c.ellipse(80, 50, 54, 24, White);
      c.disc(80, 50, 18, Cyan);
      c.disc(80, 50, 14, LightCyan);
      c.disc(80, 50, 8, Black);
      c.disc(74, 44, 3, White);
      c.arc(80, 62, 54, 36, pi * 0.15, pi * 0.85, 2.0, Black);
    }
    return c.image();
  };
  return {draw(false), draw(true)};
}

// A desk lamp in a dark room; lit, its bulb glows and light falls on the desk.
Scene lamp() {
  const auto draw = [](bool lit) {
    Canvas c(lit ? DarkGrey : Black);
    c.rectangle(0, 82, 159, 99, Brown);  // the desk
    if (lit) {
      for (int y = 52; y < 82; ++y) {  // the cone of light
        const int half = 8 + (y - 52);
        c.rectangle(80 - half, y, 80 + half, y, LightGrey);
      }
      c.ellipse(80, 84, 44, 5, Yellow);  // the pool of light
    }
    c.rectangle(60, 78, 100, 82, DarkGrey);  // the foot
    c.line(80, 78, 68, 44, 3, Cyan);         // the arm
    c.line(68, 44, 80, 30, 3, Cyan);
    c.ellipse(80, 40, 22, 14, lit ? Red : Magenta);  // the shade
    c.rectangle(56, 41, 104, 54, lit ? DarkGrey : Black);
    c.rectangle(58, 40, 102, 44, lit ? Red : Magenta);
    c.disc(80, 48, 5, lit ? Yellow : LightGrey);  // the bulb
    if (lit) {
      for (int i = 0; i < 5; ++i) {
        const double a = pi * (1.2 + 0.15 * i);
        c.line(80 + 12 * std::cos(a) * 1.2,
               50 - 12 * std::sin(a),
               80 + 22 * std::cos(a) * 1.2,
               50 - 22 * std::sin(a),
               1.2,
               Yellow);
      }
    }
    c.rectangle(124, 4, 156, 30, Blue);  // the window at night
    c.disc(132, 10, 1.5, White);
    c.disc(149, 24, 1.5, White);
    c.rectangle(139, 4, 141, 30, Brown);
    c.rectangle(124, 16, 156, 18, Brown);
    return c.image();
  };
  return {draw(false), draw(true)};
}

// A round yellow face that smiles; it winks with its right eye.
Scene face() {
  const auto draw = [](bool winking) {
    Canvas c(Green);
    for (int x = 0; x < 160; x += 16) c.rectangle(x, 0, x + 7, 99, LightGreen);
    c.disc(80, 50, 42, Black);
    c.disc(80, 50, 40, Yellow);
    c.disc(58, 40, 6, White);
    c.disc(59, 41, 3, Black);
    if (winking) {
      c.arc(102, 38, 9, 6, pi * 1.1, pi * 1.9, 2.2, Black);
    } else {
      c.disc(102, 40, 6, White);
      c.disc(103, 41, 3, Black);
    }
    c.disc(46, 60, 5, LightRed);  // cheeks
    c.disc(114, 60, 5, LightRed);
    c.arc(80, 52, 30, 24, pi * 1.15, pi * 1.85, 3.0, Red);
    return c.image();
  };
  return {draw(false), draw(true)};
}

// A traffic signal on a pole: red, then green.
Scene signal() {
  const auto draw = [](bool go) {
    Canvas c(LightBlue);
    c.rectangle(0, 70, 159, 99, LightGrey);  // the road
    for (int x = 4; x < 160; x += 24) c.rectangle(x, 84, x + 12, 86, White);
    c.rectangle(77, 60, 83, 92, DarkGrey);  // the pole
    c.rectangle(60, 4, 100, 64, Black);     // the housing
    c.rectangle(62, 6, 98, 62, DarkGrey);
    c.disc(80, 18, 8, go ? Red : LightRed);
    c.disc(80, 34, 8, Brown);
    c.disc(80, 50, 8, go ? LightGreen : Green);
    if (go) {
      c.disc(80, 50, 4, White);
    } else {
      c.disc(80, 18, 4, White);
    }
    c.disc(24, 16, 10, Yellow);  // the sun
    return c.image();
  };
  return {draw(false), draw(true)};
}

}  // namespace

std::array<Scene, 4> demo_scenes() { return {eye(), lamp(), face(), signal()}; }

}  // namespace tival::pictures
