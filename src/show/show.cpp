#include "show/show.h"

#include "console/text_console.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/numeric.h"
#include "services/strings.h"
#include "services/termination.h"

namespace tival::show {
namespace {

using graphics::DrawAction;
using graphics::StoreElement;
using services::note_call;
using services::Ordering;
using services::Procedure;
using services::Real;
using services::String;

// The single nearest to 0.3, 0x3E99999A: 0.300000011920928955078125.
constexpr Real blink_wait_s = 0.3F;
constexpr double seconds_per_day = 86'400.0;
// The longest the wait gives the processor away between two clock readings.
constexpr int wait_idle_max_ms = 10;

// The file's payload into the ImageStore from its first byte; the load position
// recorded in the file plays no part.
void load_into_store(String name) {
  graphics::set_data_area(graphics::image_store().span());
  graphics::load_memory_image(std::move(name), 0, true);
  graphics::reset_data_area();
}

void draw_frame(const Quadrant& quadrant, StoreElement frame) {
  graphics::set_graphics_point(quadrant.x, quadrant.y);
  graphics::draw_image_record(graphics::image_store(), frame, DrawAction::Replace);
}

// Builds name + "." + extension anew and loads that picture file. The joins consume
// the two temporaries, so no more than two are held at any time.
void load_picture(String name, String extension) {
  note_call(Procedure::LoadPicture);
  String joined = services::join(std::move(name), String::literal("."));
  note_call(Procedure::LoadPicture);
  joined = services::join(std::move(joined), std::move(extension));
  note_call(Procedure::LoadPicture);
  load_into_store(std::move(joined));
}

// The quadrant for a draw: floor(4u + 1), 1 to 4.
std::int16_t quadrant_for(Real draw) {
  const double sum = static_cast<double>(draw) * 4.0 + 1.0;
  services::check_real_faults();
  return services::round_to_int16(services::floor_real(sum));
}

// The repeat count for a draw: floor(3u) + 1, 1 to 3.
std::int16_t repeat_count_for(Real draw) {
  const double sum = services::floor_real(static_cast<double>(draw) * 3.0) + 1.0;
  services::check_real_faults();
  return services::round_to_int16(sum);
}

}  // namespace

void main_sequence() {
  note_call(Procedure::MainSequence);
  graphics::set_screen_mode(graphics::graphics_mode);
  note_call(Procedure::MainSequence);
  load_into_store(String::literal(quadrants[0].file_name));
  note_call(Procedure::MainSequence);
  draw_frame(quadrants[0], graphics::base_frame);
  note_call(Procedure::MainSequence);
  load_into_store(String::literal(quadrants[1].file_name));
  note_call(Procedure::MainSequence);
  draw_frame(quadrants[1], graphics::base_frame);
  note_call(Procedure::MainSequence);
  load_into_store(String::literal(quadrants[2].file_name));
  note_call(Procedure::MainSequence);
  draw_frame(quadrants[2], graphics::base_frame);
  note_call(Procedure::MainSequence);
  load_into_store(String::literal(quadrants[3].file_name));
  note_call(Procedure::MainSequence);
  draw_frame(quadrants[3], graphics::base_frame);
  note_call(Procedure::MainSequence);
  show_loop();
  note_call(Procedure::MainSequence);
  show_credits();
  note_call(Procedure::MainSequence);
  services::end_program();
}

void show_loop() {
  std::int16_t picked = 0;
  for (;;) {
    note_call(Procedure::ShowLoop);
    String key = services::poll_key();
    if (services::compare_strings(std::move(key), String::literal("")) != Ordering::Equal) return;
    note_call(Procedure::ShowLoop);
    picked = quadrant_for(services::random_number());
    // Four separate tests: a number outside 1 to 4 would blink nothing.
    note_call(Procedure::ShowLoop);
    if (picked == 1) blink_quadrant(quadrants[0]);
    note_call(Procedure::ShowLoop);
    if (picked == 2) blink_quadrant(quadrants[1]);
    note_call(Procedure::ShowLoop);
    if (picked == 3) blink_quadrant(quadrants[2]);
    note_call(Procedure::ShowLoop);
    if (picked == 4) blink_quadrant(quadrants[3]);
  }
}

void blink_quadrant(const Quadrant& quadrant) {
  note_call(Procedure::BlinkQuadrant);
  String name = String::temporary(picture_base_name);
  String extension = String::temporary(quadrant.extension);
  note_call(Procedure::BlinkQuadrant);
  load_picture(std::move(name), std::move(extension));

  note_call(Procedure::BlinkQuadrant);
  const std::int16_t repeats = repeat_count_for(services::random_number());
  for (std::int16_t repeat = 1; repeat <= repeats; ++repeat) {
    note_call(Procedure::BlinkQuadrant);
    draw_frame(quadrant, graphics::alternate_frame);
    note_call(Procedure::BlinkQuadrant);
    blink_wait();
    note_call(Procedure::BlinkQuadrant);
    draw_frame(quadrant, graphics::base_frame);
    note_call(Procedure::BlinkQuadrant);
    blink_wait();
  }
}

void blink_wait() {
  note_call(Procedure::BlinkWait);
  const Real start = services::time_of_day();
  auto& clock = platform::current().clock;
  for (;;) {
    const Real now = services::time_of_day();
    double elapsed = static_cast<double>(now) - static_cast<double>(start);
    // The reading falls back to 0 at midnight; a day added to a negative difference
    // keeps it the time that has passed, so a wait across midnight still ends on time.
    if (elapsed < 0.0) elapsed += seconds_per_day;
    services::check_real_faults();
    if (services::compare_real(elapsed, blink_wait_s) != Ordering::Less) return;
    const double remaining_ms = (static_cast<double>(blink_wait_s) - elapsed) * 1000.0;
    clock.idle(remaining_ms < wait_idle_max_ms ? static_cast<int>(remaining_ms) + 1
                                               : wait_idle_max_ms);
    services::end_if_requested();
  }
}

void show_credits() {
  note_call(Procedure::Credits);
  graphics::set_screen_mode(graphics::text_mode);
  note_call(Procedure::Credits);
  console::set_text_width(80, std::nullopt);
  note_call(Procedure::Credits);
  console::print_line(String::literal(""));
  note_call(Procedure::Credits);
  console::set_text_colour(14, std::nullopt, std::nullopt);
  note_call(Procedure::Credits);
  console::print_line(String::literal(credits_title));
  note_call(Procedure::Credits);
  console::print_line(String::literal(""));
  note_call(Procedure::Credits);
  console::set_text_colour(11, std::nullopt, std::nullopt);
  note_call(Procedure::Credits);
  console::print_line(String::literal(author_credit));
  note_call(Procedure::Credits);
  console::print_line(String::literal(credits_date));
}

void reset_system_state() {
  graphics::reset_screen_state();
  graphics::reset_image_store();
  graphics::reset_data_area();
  console::reset_console_state();
  console::console_state().palette = graphics::standard_palette;
}

}  // namespace tival::show
