#include "show/call_sites.h"

#include <algorithm>

#include "services/start_up.h"

namespace tival::show {
namespace {

constexpr std::array<std::string_view, 4> quarter_names{
    "top left", "top right", "bottom left", "bottom right"};

std::string corner_of(const Quadrant& quadrant) {
  return "(" + std::to_string(quadrant.x) + ", " + std::to_string(quadrant.y) + ")";
}

void add_blink(std::vector<SiteCall>& calls, const Quadrant& quadrant) {
  const BlinkSites& sites = site::in_blink[static_cast<std::size_t>(quadrant.number - 1)];
  const std::string file(quadrant.file_name);
  const std::string quarter =
      "blink of the " + std::string(quarter_names[static_cast<std::size_t>(quadrant.number - 1)]) +
      " quarter: ";
  calls.push_back({sites.reload, quarter + "reloading " + file});
  calls.push_back({sites.repeat_count, quarter + "drawing the repeat count"});
  calls.push_back({sites.alternate, quarter + "drawing the alternate frame of " + file});
  calls.push_back({sites.first_wait, quarter + "holding the alternate frame"});
  calls.push_back({sites.base, quarter + "drawing the base frame of " + file});
  calls.push_back({sites.second_wait, quarter + "holding the base frame"});
  calls.push_back({sites.join_dot, quarter + "joining \"tival\" and \".\""});
  calls.push_back({sites.join_extension, quarter + "joining the name of " + file});
  calls.push_back({sites.load, quarter + "loading " + file});
}

}  // namespace

std::vector<SiteCall> site_calls() {
  std::vector<SiteCall> calls{
      {services::start_up_site, "start-up, before the show begins"},
      {site::graphics_screen, "switching to the graphics screen"},
      {site::the_show, "the show loop"},
      {site::the_credits, "the credits"},
      {site::poll, "polling the keyboard"},
      {site::pick, "drawing the random quarter"},
      {site::wait_start, "a blink's wait: the first clock reading"},
      {site::wait_reading, "a blink's wait: a later clock reading"},
      {site::text_screen, "credits: switching to the text screen"},
      {site::text_width, "credits: setting 80 columns"},
      {site::first_line, "credits: the first, empty line"},
      {site::title_colour, "credits: the title's colour, yellow"},
      {site::title, "credits: the title"},
      {site::title_gap, "credits: the empty line under the title"},
      {site::credit_colour, "credits: the credit's colour, light cyan"},
      {site::author, "credits: the author line"},
      {site::date, "credits: the date"},
  };
  for (const Quadrant& quadrant : quadrants) {
    const auto index = static_cast<std::size_t>(quadrant.number - 1);
    const std::string file(quadrant.file_name);
    const std::string quarter(quarter_names[index]);
    std::string load = "wall: loading ";
    load.append(file).append(" (").append(quarter).append(")");
    calls.push_back({site::wall[index].load, load});
    calls.push_back({site::wall[index].draw,
                     "wall: drawing the base frame of " + file + " at " + corner_of(quadrant)});
    calls.push_back({site::blink[index], "blinking the " + quarter + " quarter"});
    add_blink(calls, quadrant);
  }
  std::sort(calls.begin(), calls.end(), [](const SiteCall& a, const SiteCall& b) {
    const auto la = a.site.location();
    const auto lb = b.site.location();
    return la.segment != lb.segment ? la.segment < lb.segment : la.offset < lb.offset;
  });
  return calls;
}

}  // namespace tival::show
