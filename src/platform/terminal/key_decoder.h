// Terminal input bytes to PC keystrokes: a pure, table-driven decoder. The terminal's
// replies to our questions are taken out on the way and never become keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

// How long a lone Escape waits for the rest of a sequence: terminals send a sequence in
// one write, so its bytes arrive within a millisecond even over ssh on a busy link;
// 25 ms is still far below what a person notices.
inline constexpr int escape_wait_ms = 25;

class KeyDecoder {
 public:
  // Takes bytes read from the terminal; complete keys become available at once.
  void feed(std::string_view bytes);
  // The oldest decoded keystroke; the bytes typed before it that made no key go with it.
  std::optional<KeyStroke> next();
  // Whether a decoded keystroke waits to be taken.
  [[nodiscard]] bool has_key() const { return key_count_ > 0; }
  // Whether bytes wait for the rest of a sequence (an Escape, or a sequence cut short).
  [[nodiscard]] bool has_partial() const { return !pending_.empty(); }
  // Decides what the waiting bytes mean once no more arrive: a lone Escape, or Alt with
  // the key after it; the rest of a cut sequence is dropped.
  void flush();
  void clear();
  // What the terminal's replies among the bytes have told so far.
  [[nodiscard]] const TerminalAnswers& answers() const { return answers_; }
  // The bytes typed and not taken as keys yet, as they were typed, without the replies:
  // what is given back to the terminal at the end. A reply cut short is not among them.
  [[nodiscard]] std::string untaken_bytes() const;

 private:
  // What a run of typed bytes made: a key, or nothing (a stray byte, a cut sequence).
  struct Typed {
    std::optional<KeyStroke> key;
    std::string bytes;
  };
  void decode();
  void add(std::optional<KeyStroke> key, std::string_view bytes);
  std::string pending_;
  std::deque<Typed> typed_;
  std::size_t key_count_ = 0;
  TerminalAnswers answers_;
};

// Decodes all of bytes, as if typed with pauses after each sequence.
std::deque<KeyStroke> decode_all(std::string_view bytes);

}  // namespace tival::platform::terminal
