#include "platform/terminal/drawn_first.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tival::platform::terminal {
namespace {

// Every call, in order, from all sides.
using Log = std::vector<std::string>;

struct Drawing final : HeldDrawing {
  explicit Drawing(Log& log) : log(log) {}
  void flush() override { log.emplace_back("flush"); }
  void before_console_output(std::string_view bytes) override {
    log.push_back("console output " + std::string(bytes));
  }
  void show_words(std::string_view line) override { log.push_back("words " + std::string(line)); }
  Log& log;
};

struct Looking final : Keyboard, Clock, StandardStreams {
  explicit Looking(Log& log) : log(log) {}
  std::optional<KeyStroke> take_key() override {
    log.emplace_back("take key");
    return std::nullopt;
  }
  void discard_keys() override { log.emplace_back("discard keys"); }
  KeyStroke wait_key() override {
    log.emplace_back("wait key");
    return {};
  }
  TimeOfDay now() override {
    log.emplace_back("now");
    return {};
  }
  void idle(int /*max_ms*/) override { log.emplace_back("idle"); }
  bool input_is_console() override { return true; }
  bool output_is_console() override { return console; }
  InputByte read_input_byte() override {
    log.emplace_back("read input");
    return {};
  }
  void write_output(std::string_view bytes) override {
    log.push_back("write " + std::string(bytes));
  }
  Log& log;
  bool console = true;
};

TEST(DrawnFirstTest, WhatWasDrawnIsVisibleBeforeTheNextClockReadingKeyOrOutput) {
  struct Case {
    const char* name = nullptr;
    bool output_is_console = true;
    std::function<void(DrawnFirst&, TerminalStreams&)> look;
    Log expected;
  };
  const Case cases[] = {
      {"clock reading", true, [](DrawnFirst& d, TerminalStreams&) { d.now(); }, {"flush", "now"}},
      {"idle", true, [](DrawnFirst& d, TerminalStreams&) { d.idle(10); }, {"flush", "idle"}},
      {"key taken",
       true,
       [](DrawnFirst& d, TerminalStreams&) { d.take_key(); },
       {"flush", "take key"}},
      {"key waited for",
       true,
       [](DrawnFirst& d, TerminalStreams&) { d.wait_key(); },
       {"flush", "wait key"}},
      {"keys discarded",
       true,
       [](DrawnFirst& d, TerminalStreams&) { d.discard_keys(); },
       {"flush", "discard keys"}},
      {"standard input read",
       true,
       [](DrawnFirst&, TerminalStreams& s) { s.read_input_byte(); },
       {"flush", "read input"}},
      {"output on the terminal, told to the display after the drawing",
       true,
       [](DrawnFirst&, TerminalStreams& s) { s.write_output("report"); },
       {"flush", "console output report", "write report"}},
      {"output elsewhere, not told",
       false,
       [](DrawnFirst&, TerminalStreams& s) { s.write_output("report"); },
       {"flush", "write report"}},
      {"the line of words on the terminal, after the drawing",
       true,
       [](DrawnFirst&, TerminalStreams& s) { s.show_error_line("do this"); },
       {"flush", "words do this"}},
      {"the line of words with output elsewhere, not shown",
       false,
       [](DrawnFirst&, TerminalStreams& s) { s.show_error_line("do this"); },
       {"flush"}},
  };
  for (const auto& c : cases) {
    Log log;
    Drawing drawing(log);
    Looking looking(log);
    looking.console = c.output_is_console;
    DrawnFirst drawn_first(drawing, looking, looking);
    TerminalStreams streams(looking, drawing);
    c.look(drawn_first, streams);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tival::platform::terminal
