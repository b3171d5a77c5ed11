// The call sites of the show's procedures: each call an error can be located at has a
// fixed, named address. One table per procedure holds every site (name, offset, what the
// call does); the constants the show uses, site_calls() and the manual's address table
// are made from these tables, so a site missing from its table does not compile.
//
// The offset counts the procedure's steps (step * 0x10, plus the call within the step).
// A row made once per quarter adds the quarter's stride for each quarter after the
// first; in a blink the stride is 0x100, so the third hex digit tells which picture file
// was being loaded or drawn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/errors.h"
#include "show/quadrant.h"

namespace tival::show {

using services::CallSite;
using services::Procedure;

// One call site of a procedure. In what a row made per quarter does, {file}, {quarter}
// and {corner} stand for the quarter's picture file, its name ("top left") and its
// corner ("(0, 0)").
struct SiteRow {
  std::string_view name;
  std::uint16_t offset;
  std::uint16_t quarter_stride;  // 0: one site; else one per quarter, this far apart
  std::string_view call;
};

// clang-format off
inline constexpr std::array main_sequence_sites{
    SiteRow{"graphics_screen", 0x10, 0,    "switching to the graphics screen"},
    SiteRow{"wall_load",       0x20, 0x10, "wall: loading {file} ({quarter})"},
    SiteRow{"wall_draw",       0x21, 0x10, "wall: drawing the base frame of {file} at {corner}"},
    SiteRow{"the_show",        0x60, 0,    "the show loop"},
    SiteRow{"the_credits",     0x70, 0,    "the credits"},
};

inline constexpr std::array show_loop_sites{
    SiteRow{"poll",  0x10, 0, "polling the keyboard"},
    SiteRow{"pick",  0x20, 0, "drawing the random quarter"},
    SiteRow{"blink", 0x31, 1, "blinking the {quarter} quarter"},
};

inline constexpr std::array blink_quadrant_sites{
    SiteRow{"reload",       0x110, 0x100, "blink of the {quarter} quarter: reloading {file}"},
    SiteRow{"repeat_count", 0x120, 0x100, "blink of the {quarter} quarter: drawing the repeat count"},
    SiteRow{"alternate",    0x131, 0x100,
            "blink of the {quarter} quarter: drawing the alternate frame of {file}"},
    SiteRow{"first_wait",   0x132, 0x100, "blink of the {quarter} quarter: holding the alternate frame"},
    SiteRow{"base",         0x133, 0x100, "blink of the {quarter} quarter: drawing the base frame of {file}"},
    SiteRow{"second_wait",  0x134, 0x100, "blink of the {quarter} quarter: holding the base frame"},
};

inline constexpr std::array load_picture_sites{
    SiteRow{"join_dot",       0x111, 0x100, "blink of the {quarter} quarter: joining \"tival\" and \".\""},
    SiteRow{"join_extension", 0x112, 0x100, "blink of the {quarter} quarter: joining the name of {file}"},
    SiteRow{"load",           0x120, 0x100, "blink of the {quarter} quarter: loading {file}"},
};

inline constexpr std::array blink_wait_sites{
    SiteRow{"wait_start",   0x10, 0, "a blink's wait: the first clock reading"},
    SiteRow{"wait_reading", 0x20, 0, "a blink's wait: a later clock reading"},
};

inline constexpr std::array credits_sites{
    SiteRow{"text_screen",   0x10, 0, "credits: switching to the text screen"},
    SiteRow{"text_width",    0x20, 0, "credits: setting 80 columns"},
    SiteRow{"first_line",    0x30, 0, "credits: the first, empty line"},
    SiteRow{"title_colour",  0x40, 0, "credits: the title's colour, yellow"},
    SiteRow{"title",         0x50, 0, "credits: the title"},
    SiteRow{"title_gap",     0x60, 0, "credits: the empty line under the title"},
    SiteRow{"credit_colour", 0x70, 0, "credits: the credit's colour, light cyan"},
    SiteRow{"author",        0x80, 0, "credits: the author line"},
    SiteRow{"date",          0x90, 0, "credits: the date"},
};
// clang-format on

// A procedure with its table.
struct SiteTable {
  Procedure procedure;
  std::span<const SiteRow> rows;
};

inline constexpr std::array site_tables{
    SiteTable{Procedure::MainSequence, main_sequence_sites},
    SiteTable{Procedure::ShowLoop, show_loop_sites},
    SiteTable{Procedure::BlinkQuadrant, blink_quadrant_sites},
    SiteTable{Procedure::LoadPicture, load_picture_sites},
    SiteTable{Procedure::BlinkWait, blink_wait_sites},
    SiteTable{Procedure::Credits, credits_sites},
};

// The site of the row named name in the procedure's table; quarter 1 to 4 for a row made
// per quarter, 0 for one that is not. A name without a row, or a quarter where the row
// wants none (or none where it wants one), fails to compile.
consteval CallSite site_of(Procedure procedure, std::string_view name, int quarter = 0) {
  for (const SiteTable& table : site_tables) {
    if (table.procedure != procedure) continue;
    for (const SiteRow& row : table.rows) {
      if (row.name != name) continue;
      if ((row.quarter_stride == 0) != (quarter == 0) || quarter < 0 || quarter > 4) {
        throw "the quarter does not fit the call site";
      }
      const int offset = row.offset + (quarter == 0 ? 0 : (quarter - 1) * row.quarter_stride);
      return CallSite{procedure, static_cast<std::uint16_t>(offset)};
    }
  }
  throw "no such call site in the procedure's table";
}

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

consteval CallSite main_at(std::string_view name, int quarter = 0) {
  return site_of(Procedure::MainSequence, name, quarter);
}
consteval CallSite loop_at(std::string_view name, int quarter = 0) {
  return site_of(Procedure::ShowLoop, name, quarter);
}
consteval CallSite credits_at(std::string_view name) { return site_of(Procedure::Credits, name); }
consteval WallSites wall_of(int quarter) {
  return {main_at("wall_load", quarter), main_at("wall_draw", quarter)};
}
consteval BlinkSites blink_of(int quarter) {
  const auto blink = [quarter](std::string_view name) consteval {
    return site_of(Procedure::BlinkQuadrant, name, quarter);
  };
  const auto load = [quarter](std::string_view name) consteval {
    return site_of(Procedure::LoadPicture, name, quarter);
  };
  return BlinkSites{blink("reload"),
                    blink("repeat_count"),
                    blink("alternate"),
                    blink("first_wait"),
                    blink("base"),
                    blink("second_wait"),
                    load("join_dot"),
                    load("join_extension"),
                    load("load")};
}

// main_sequence
inline constexpr CallSite graphics_screen = main_at("graphics_screen");
inline constexpr std::array<WallSites, 4> wall{wall_of(1), wall_of(2), wall_of(3), wall_of(4)};
inline constexpr CallSite the_show = main_at("the_show");
inline constexpr CallSite the_credits = main_at("the_credits");

// show_loop
inline constexpr CallSite poll = loop_at("poll");
inline constexpr CallSite pick = loop_at("pick");
inline constexpr std::array<CallSite, 4> blink{
    loop_at("blink", 1), loop_at("blink", 2), loop_at("blink", 3), loop_at("blink", 4)};

// blink_quadrant and load_picture, by quarter
inline constexpr std::array<BlinkSites, 4> in_blink{
    blink_of(1), blink_of(2), blink_of(3), blink_of(4)};

// blink_wait
inline constexpr CallSite wait_start = site_of(Procedure::BlinkWait, "wait_start");
inline constexpr CallSite wait_reading = site_of(Procedure::BlinkWait, "wait_reading");

// show_credits
inline constexpr CallSite text_screen = credits_at("text_screen");
inline constexpr CallSite text_width = credits_at("text_width");
inline constexpr CallSite first_line = credits_at("first_line");
inline constexpr CallSite title_colour = credits_at("title_colour");
inline constexpr CallSite title = credits_at("title");
inline constexpr CallSite title_gap = credits_at("title_gap");
inline constexpr CallSite credit_colour = credits_at("credit_colour");
inline constexpr CallSite author = credits_at("author");
inline constexpr CallSite date = credits_at("date");

}  // namespace site

// A call site and what its call does, as the manual lists it.
struct SiteCall {
  CallSite site;
  std::string call;
};

// Every call site of the system, start-up's included, in address order: each table's
// rows, a row made per quarter once for each quarter.
std::vector<SiteCall> site_calls();

// The manual's address table in its own markup, made from site_calls().
std::string manual_address_table();

}  // namespace tival::show
