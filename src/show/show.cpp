#include "show/show.h"

#include <functional>

#include "colour/palette.h"
#include "console/text_console.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/numeric.h"
#include "services/strings.h"
#include "services/termination.h"
#include "show/call_sites.h"

namespace tival::show {
namespace {

using graphics::DrawAction;
using graphics::StoreElement;
using services::Ordering;
using services::Real;
using services::String;

// The single nearest to 0.3, 0x3E99999A: 0.300000011920928955078125.
constexpr Real blink_wait_s = 0.3F;
constexpr double seconds_per_day = 86'400.0;

// Makes the call with site noted as the place an error raised inside it is located at;
// a request to end that has come is served first, so no further step runs.
template <class Call, class... Args>
decltype(auto) at(CallSite site, Call&& call, Args&&... args) {
  services::end_if_requested();
  services::note_call(site);
  return std::invoke(std::forward<Call>(call), std::forward<Args>(args)...);
}

const BlinkSites& blink_sites(const Quadrant& quadrant) {
  return site::in_blink[static_cast<std::size_t>(quadrant.number - 1)];
}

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
void load_picture(String name, String extension, const BlinkSites& sites) {
  String joined = at(sites.join_dot, services::join, std::move(name), String::literal("."));
  joined = at(sites.join_extension, services::join, std::move(joined), std::move(extension));
  at(sites.load, load_into_store, std::move(joined));
}

// The two temporaries "tival" and the quarter's extension, consumed by load_picture.
void reload(const Quadrant& quadrant) {
  load_picture(String::temporary(picture_base_name),
               String::temporary(quadrant.extension),
               blink_sites(quadrant));
}

// Whether a poll of the keyboard gave something other than the empty String.
bool key_waiting() {
  return services::compare_strings(services::poll_key(), String::literal("")) != Ordering::Equal;
}

// The quadrant for a new draw: floor(4u + 1), 1 to 4.
std::int16_t random_quadrant() {
  const double sum = static_cast<double>(services::random_number()) * 4.0 + 1.0;
  services::check_real_faults();
  return services::round_to_int16(services::floor_real(sum));
}

// The repeat count for a new draw: floor(3u) + 1, 1 to 3.
std::int16_t random_repeat_count() {
  const double product = static_cast<double>(services::random_number()) * 3.0;
  const double sum = services::floor_real(product) + 1.0;
  services::check_real_faults();
  return services::round_to_int16(sum);
}

}  // namespace

void main_sequence() {
  at(site::graphics_screen, graphics::set_screen_mode, graphics::graphics_mode);
  at(site::wall[0].load, load_into_store, String::literal(quadrants[0].file_name));
  at(site::wall[0].draw, draw_frame, quadrants[0], graphics::base_frame);
  at(site::wall[1].load, load_into_store, String::literal(quadrants[1].file_name));
  at(site::wall[1].draw, draw_frame, quadrants[1], graphics::base_frame);
  at(site::wall[2].load, load_into_store, String::literal(quadrants[2].file_name));
  at(site::wall[2].draw, draw_frame, quadrants[2], graphics::base_frame);
  at(site::wall[3].load, load_into_store, String::literal(quadrants[3].file_name));
  at(site::wall[3].draw, draw_frame, quadrants[3], graphics::base_frame);
  at(site::the_show, show_loop);
  at(site::the_credits, show_credits);
  services::end_program();
}

void show_loop() {
  std::int16_t picked = 0;
  for (;;) {
    if (at(site::poll, key_waiting)) return;
    picked = at(site::pick, random_quadrant);
    // Four separate tests: a number outside 1 to 4 would blink nothing.
    if (picked == 1) at(site::blink[0], blink_quadrant, quadrants[0]);
    if (picked == 2) at(site::blink[1], blink_quadrant, quadrants[1]);
    if (picked == 3) at(site::blink[2], blink_quadrant, quadrants[2]);
    if (picked == 4) at(site::blink[3], blink_quadrant, quadrants[3]);
  }
}

void blink_quadrant(const Quadrant& quadrant) {
  const BlinkSites& sites = blink_sites(quadrant);
  at(sites.reload, reload, quadrant);
  const std::int16_t repeats = at(sites.repeat_count, random_repeat_count);
  for (std::int16_t repeat = 1; repeat <= repeats; ++repeat) {
    at(sites.alternate, draw_frame, quadrant, graphics::alternate_frame);
    at(sites.first_wait, blink_wait);
    at(sites.base, draw_frame, quadrant, graphics::base_frame);
    at(sites.second_wait, blink_wait);
  }
}

void blink_wait() {
  const Real start = at(site::wait_start, services::time_of_day);
  auto& clock = platform::current().clock;
  for (;;) {
    const Real now = at(site::wait_reading, services::time_of_day);
    double elapsed = static_cast<double>(now) - static_cast<double>(start);
    // The reading falls back to 0 at midnight; a day added to a negative difference
    // keeps it the time that has passed, so a wait across midnight still ends on time.
    if (elapsed < 0.0) elapsed += seconds_per_day;
    services::check_real_faults();
    if (services::compare_real(elapsed, blink_wait_s) != Ordering::Less) return;
    // Until the first moment a reading can end the wait, or until input or a signal.
    clock.idle(services::wait_idle_ms(start, now, blink_wait_s));
    services::end_if_requested();
  }
}

void show_credits() {
  at(site::text_screen, graphics::set_screen_mode, graphics::text_mode);
  at(site::text_width, console::set_text_width, 80, std::nullopt);
  at(site::first_line, console::print_line, String::literal(""));
  at(site::title_colour, console::set_text_colour, 14, std::nullopt, std::nullopt);
  at(site::title, console::print_line, String::literal(credits_title));
  at(site::title_gap, console::print_line, String::literal(""));
  at(site::credit_colour, console::set_text_colour, 11, std::nullopt, std::nullopt);
  at(site::author, console::print_line, String::literal(author_credit));
  at(site::date, console::print_line, String::literal(credits_date));
}

void reset_system_state() {
  graphics::reset_screen_state();
  graphics::reset_image_store();
  graphics::reset_data_area();
  graphics::reset_last_load();
  console::reset_console_state();
  console::console_state().palette = colour::standard_palette;
}

}  // namespace tival::show
