/*
 * Decides from the environment values passed in which display a run uses, with which video
 * drivers, and which window a screensaver hands over. A display asked for by name comes before a
 * terminal that was merely found.
 */
#include "platform/select/choice.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tival::platform {
namespace {

// A variable set to nothing counts as unset.
bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

std::vector<std::string> video_drivers(const ChoiceInputs& inputs) {
  std::vector<std::string> drivers;
  if (set(inputs.sdl_videodriver)) {
    std::string_view rest = *inputs.sdl_videodriver;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view name = rest.substr(0, comma);
      // Empty names are skipped: "x11,,wayland" gives two drivers, and "," gives none without
      // falling back to the display variables.
      if (!name.empty()) drivers.emplace_back(name);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return drivers;
  }
  if (set(inputs.display)) drivers.emplace_back("x11");
  if (set(inputs.wayland_display)) drivers.emplace_back("wayland");
  return drivers;
}

}  // namespace

DisplayChoice choose_display(const ChoiceInputs& inputs) {
  const std::string wanted = inputs.tival_display.value_or("");
  if (wanted == "terminal") return {DisplayKind::Terminal, {}, false};
  if (wanted == "window") return {DisplayKind::Window, video_drivers(inputs), false};
  if (inputs.has_terminal) return {DisplayKind::Terminal, {}, false};
  std::vector<std::string> drivers = video_drivers(inputs);
  if (drivers.empty()) return {DisplayKind::Headless, {}, false};
  return {DisplayKind::Window, std::move(drivers), true};
}

std::optional<unsigned long> screensaver_window(const std::optional<std::string>& value) {
  // strtoul would accept leading blanks and a sign, turning "-5" into a huge number, so the first
  // character must be a digit.
  if (!value || value->empty() || value->front() < '0' || value->front() > '9') return std::nullopt;
  // strtoul reports overflow through errno but does not clear it on success.
  errno = 0;
  char* end = nullptr;
  const unsigned long id = std::strtoul(value->c_str(), &end, 0);
  // X11 resource ids have 29 bits.
  if (errno != 0 || *end != '\0' || id == 0 || id > 0x1FFFFFFFUL) return std::nullopt;
  return id;
}

}  // namespace tival::platform
