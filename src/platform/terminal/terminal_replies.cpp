#include "platform/terminal/terminal_replies.h"

#include <array>

namespace tival::platform::terminal {
namespace {

// A CSI reply longer than this is no reply of ours; the key decoder judges it.
constexpr std::size_t max_csi_reply_bytes = 64;
constexpr int max_parameter = 65535;

// Up to three numeric parameters separated by ';'; a larger value is kept at the bound.
struct Parameters {
  std::array<int, 3> values{};
  std::size_t count = 0;
  bool has_four = false;  // any parameter equal to 4, for the device attributes
};

Parameters parameters_of(std::string_view text) {
  Parameters parameters;
  int value = 0;
  const auto finish = [&] {
    if (parameters.count < parameters.values.size()) parameters.values[parameters.count] = value;
    ++parameters.count;
    if (value == 4) parameters.has_four = true;
    value = 0;
  };
  for (const char c : text) {
    if (c == ';') {
      finish();
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > max_parameter) value = max_parameter;
    }
  }
  finish();
  return parameters;
}

void take_window_report(const Parameters& parameters, TerminalAnswers& answers) {
  // ESC [ 6 ; height ; width t: the cell size in pixels; ESC [ 4 ; height ; width t:
  // the text area's.
  if (parameters.count != 3) return;
  const int height = parameters.values[1];
  const int width = parameters.values[2];
  if (height <= 0 || width <= 0) return;
  if (parameters.values[0] == 6) {
    answers.cell_height_px = height;
    answers.cell_width_px = width;
  } else if (parameters.values[0] == 4) {
    answers.text_height_px = height;
    answers.text_width_px = width;
  }
}

ReplyParse parse_csi_reply(std::string_view bytes, TerminalAnswers& answers) {
  if (bytes.size() < 3) return {ReplyStatus::Incomplete, 0};
  const char marker = bytes[2];
  const bool is_private = marker == '?' || marker == '>';
  const std::size_t first = is_private ? 3 : 2;
  for (std::size_t i = first; i < bytes.size(); ++i) {
    if (i >= max_csi_reply_bytes) return {};
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c >= '0' && c <= '9') || c == ';') continue;
    const Parameters parameters = parameters_of(bytes.substr(first, i - first));
    if (is_private && c == 'c') {
      if (marker == '?') {
        answers.device_attributes = true;
        answers.sixel = answers.sixel || parameters.has_four;
      }
      return {ReplyStatus::Complete, i + 1};
    }
    if (!is_private && c == 't') {
      take_window_report(parameters, answers);
      return {ReplyStatus::Complete, i + 1};
    }
    // ESC [ ? mode ; setting $ y: a mode's setting.
    if (marker == '?' && c == '$') {
      if (i + 1 >= bytes.size()) return {ReplyStatus::Incomplete, 0};
      if (bytes[i + 1] != 'y' || parameters.count != 2) return {};
      answers.mode_reported = true;
      return {ReplyStatus::Complete, i + 2};
    }
    return {};
  }
  return {ReplyStatus::Incomplete, 0};
}

// ESC _ G keys ; message ESC \, the message "OK" for a query that succeeded.
ReplyParse parse_kitty_reply(std::string_view bytes, TerminalAnswers& answers) {
  if (bytes.size() < 3) return {ReplyStatus::Incomplete, 0};
  if (bytes[2] != 'G') return {};
  const std::size_t window = bytes.size() < max_reply_bytes ? bytes.size() : max_reply_bytes;
  for (std::size_t i = 3; i + 1 < window; ++i) {
    if (bytes[i] != escape || bytes[i + 1] != string_end_final) continue;
    const std::string_view body = bytes.substr(3, i - 3);
    const std::size_t semicolon = body.find(';');
    if (semicolon != std::string_view::npos) {
      const std::string_view keys = body.substr(0, semicolon);
      const bool ours = keys == "i=31" || keys.starts_with("i=31,") ||
                        keys.find(",i=31,") != std::string_view::npos || keys.ends_with(",i=31");
      if (ours && body.substr(semicolon + 1) == "OK") answers.kitty_graphics = true;
    }
    return {ReplyStatus::Complete, i + 2};
  }
  if (bytes.size() >= max_reply_bytes) return {ReplyStatus::Complete, max_reply_bytes};
  return {ReplyStatus::Incomplete, 0};
}

// Where a string reply of bytes ends (after its ST, or BEL when bell_ends), searched
// from first; 0 while it has not ended.
std::size_t string_end(std::string_view bytes, std::size_t first, bool bell_ends) {
  const std::size_t window = bytes.size() < max_reply_bytes ? bytes.size() : max_reply_bytes;
  for (std::size_t i = first; i < window; ++i) {
    if (bell_ends && bytes[i] == bel[0]) return i + 1;
    if (bytes[i] == escape && i + 1 < window && bytes[i + 1] == string_end_final) return i + 2;
  }
  return 0;
}

// Whether SGR parameters hold the test colour as red, green and blue, in any of the
// ways terminals write it.
bool holds_test_colour(std::string_view parameters) {
  for (std::string_view form : {"48:2::1:2:3", "48:2:1:2:3", "48;2;1;2;3"}) {
    if (parameters.find(form) != std::string_view::npos) return true;
  }
  return false;
}

// ESC P 1 $ r parameters m ESC \ (or 0 $ r for a request the terminal does not know).
ReplyParse parse_status_reply(std::string_view bytes, TerminalAnswers& answers) {
  constexpr std::string_view valid = "1$r";
  constexpr std::string_view invalid = "0$r";
  for (std::size_t i = 2; i < 5 && i < bytes.size(); ++i) {
    if (bytes[i] != valid[i - 2] && bytes[i] != invalid[i - 2]) return {};
  }
  if (bytes.size() < 5) return {ReplyStatus::Incomplete, 0};
  const std::size_t end = string_end(bytes, 5, false);
  if (end == 0) {
    if (bytes.size() >= max_reply_bytes) return {ReplyStatus::Complete, max_reply_bytes};
    return {ReplyStatus::Incomplete, 0};
  }
  if (bytes[2] == '1' && holds_test_colour(bytes.substr(5, end - 7))) answers.direct_colour = true;
  return {ReplyStatus::Complete, end};
}

// A colour as X11 writes it, rgb:r/g/b with 1 to 4 hex digits a channel, scaled to 16
// bits; untold for anything else.
ToldColour told_colour(std::string_view text) {
  if (!text.starts_with("rgb:")) return {};
  text.remove_prefix(4);
  std::array<std::uint16_t, 3> channels{};
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::size_t end = c + 1 < channels.size() ? text.find('/') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return {};
    unsigned value = 0;
    for (const char digit : text.substr(0, end)) {
      const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                         : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                         : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                        : -1;
      if (nibble < 0) return {};
      value = value * 16 + static_cast<unsigned>(nibble);
    }
    const unsigned top = (1U << (4 * end)) - 1;
    channels[c] = static_cast<std::uint16_t>((value * 65535U + top / 2) / top);
    text.remove_prefix(c + 1 < channels.size() ? end + 1 : end);
  }
  return {true, channels[0], channels[1], channels[2]};
}

// ESC ] 4 ; index ; colour, ESC ] 10 ; colour or ESC ] 11 ; colour, ended by BEL or ST.
ReplyParse parse_colour_reply(std::string_view bytes, TerminalAnswers& answers) {
  constexpr std::array<std::string_view, 3> kinds{"4;", "10;", "11;"};
  const std::string_view rest = bytes.substr(2);
  std::size_t kind = kinds.size();
  bool may_be = false;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].starts_with(rest.substr(0, kinds[k].size()))) may_be = true;
    if (rest.starts_with(kinds[k])) kind = k;
  }
  if (!may_be) return {};
  if (kind == kinds.size()) return {ReplyStatus::Incomplete, 0};
  const std::size_t end = string_end(bytes, 2, true);
  if (end == 0) {
    if (bytes.size() >= max_reply_bytes) return {ReplyStatus::Complete, max_reply_bytes};
    return {ReplyStatus::Incomplete, 0};
  }
  const std::size_t terminator = bytes[end - 1] == '\a' ? 1 : 2;
  std::string_view body =
      bytes.substr(2 + kinds[kind].size(), end - terminator - 2 - kinds[kind].size());
  if (kind == 0) {
    answers.palette_settable = true;
    const std::size_t semicolon = body.find(';');
    const Parameters index = parameters_of(body.substr(0, semicolon));
    if (semicolon != std::string_view::npos && index.count == 1 && index.values[0] < 16) {
      answers.palette[static_cast<std::size_t>(index.values[0])] =
          told_colour(body.substr(semicolon + 1));
    }
  } else if (kind == 1) {
    answers.foreground = told_colour(body);
  } else {
    answers.background_settable = true;
    answers.background = told_colour(body);
  }
  return {ReplyStatus::Complete, end};
}

}  // namespace

ReplyParse parse_reply(std::string_view bytes, TerminalAnswers& answers) {
  if (bytes.empty() || bytes[0] != escape) return {};
  if (bytes.size() < 2) return {ReplyStatus::Incomplete, 0};
  if (bytes[1] == csi_introducer) return parse_csi_reply(bytes, answers);
  if (bytes[1] == apc_introducer) return parse_kitty_reply(bytes, answers);
  if (bytes[1] == dcs_introducer) return parse_status_reply(bytes, answers);
  if (bytes[1] == osc_introducer) return parse_colour_reply(bytes, answers);
  return {};
}

}  // namespace tival::platform::terminal
