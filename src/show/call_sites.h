// The call sites of the show's procedures: each call an error can be located at has a
// fixed, named address. The offset counts the procedure's steps (step * 0x10, plus the
// call within the step); in a blink the quarter's number is the third hex digit, so the
// address also tells which picture file was being loaded or drawn.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "services/errors.h"
#include "show/quadrant.h"

namespace tival::show {

using services::CallSite;
using services::Procedure;

// The wall's two calls for one quarter.
struct WallSites {
  CallSite load;
  CallSite draw;
};

// The calls of one quarter's blink, and of load_picture in it.
struct BlinkSites {
  CallSite reload;
  CallSite repeat_count;
  CallSite alternate;
  CallSite first_wait;
  CallSite base;
  CallSite second_wait;
  CallSite join_dot;
  CallSite join_extension;
  CallSite load;
};

namespace site {

constexpr CallSite main_at(std::uint16_t offset) { return {Procedure::MainSequence, offset}; }
constexpr CallSite loop_at(std::uint16_t offset) { return {Procedure::ShowLoop, offset}; }
constexpr CallSite credits_at(std::uint16_t offset) { return {Procedure::Credits, offset}; }

constexpr BlinkSites blink_of(int quarter) {
  const auto at = [quarter](Procedure procedure, int offset) {
    return CallSite{procedure, static_cast<std::uint16_t>(quarter * 0x100 + offset)};
  };
  return BlinkSites{at(Procedure::BlinkQuadrant, 0x10),
                    at(Procedure::BlinkQuadrant, 0x20),
                    at(Procedure::BlinkQuadrant, 0x31),
                    at(Procedure::BlinkQuadrant, 0x32),
                    at(Procedure::BlinkQuadrant, 0x33),
                    at(Procedure::BlinkQuadrant, 0x34),
                    at(Procedure::LoadPicture, 0x11),
                    at(Procedure::LoadPicture, 0x12),
                    at(Procedure::LoadPicture, 0x20)};
}

// main_sequence
inline constexpr CallSite graphics_screen = main_at(0x10);
inline constexpr std::array<WallSites, 4> wall{{{main_at(0x20), main_at(0x21)},
                                                {main_at(0x30), main_at(0x31)},
                                                {main_at(0x40), main_at(0x41)},
                                                {main_at(0x50), main_at(0x51)}}};
inline constexpr CallSite the_show = main_at(0x60);
inline constexpr CallSite the_credits = main_at(0x70);

// show_loop
inline constexpr CallSite poll = loop_at(0x10);
inline constexpr CallSite pick = loop_at(0x20);
inline constexpr std::array<CallSite, 4> blink{
    loop_at(0x31), loop_at(0x32), loop_at(0x33), loop_at(0x34)};

// blink_quadrant and load_picture, by quarter
inline constexpr std::array<BlinkSites, 4> in_blink{
    blink_of(1), blink_of(2), blink_of(3), blink_of(4)};

// blink_wait
inline constexpr CallSite wait_start{Procedure::BlinkWait, 0x10};
inline constexpr CallSite wait_reading{Procedure::BlinkWait, 0x20};

// show_credits
inline constexpr CallSite text_screen = credits_at(0x10);
inline constexpr CallSite text_width = credits_at(0x20);
inline constexpr CallSite first_line = credits_at(0x30);
inline constexpr CallSite title_colour = credits_at(0x40);
inline constexpr CallSite title = credits_at(0x50);
inline constexpr CallSite title_gap = credits_at(0x60);
inline constexpr CallSite credit_colour = credits_at(0x70);
inline constexpr CallSite author = credits_at(0x80);
inline constexpr CallSite date = credits_at(0x90);

}  // namespace site

// A call site and what its call does, as the manual lists it.
struct SiteCall {
  CallSite site;
  std::string call;
};

// Every call site of the system, start-up's included, in address order.
std::vector<SiteCall> site_calls();

}  // namespace tival::show
