// Any bytes from a terminal, keys and replies mixed, decode without a crash; the same
// keys come out whether the bytes arrive at once or one by one, and the replies among
// them tell the same answers either way, and the bytes kept to give back are the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_replies.h"

namespace terminal = tival::platform::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = terminal::decode_all(bytes);
  terminal::KeyDecoder decoder;
  for (char byte : bytes) decoder.feed(std::string_view(&byte, 1));
  decoder.flush();
  // What would go back to the terminal: the same either way, never more than came.
  const std::string untaken = decoder.untaken_bytes();
  if (untaken.size() > bytes.size()) std::abort();
  std::size_t count = 0;
  while (const auto key = decoder.next()) {
    if (count >= whole.size() || !(whole[count] == *key)) std::abort();
    ++count;
  }
  if (count != whole.size()) std::abort();

  terminal::KeyDecoder at_once;
  at_once.feed(bytes);
  at_once.flush();
  if (!(at_once.answers() == decoder.answers())) std::abort();
  if (at_once.untaken_bytes() != untaken) std::abort();

  terminal::TerminalAnswers answers;
  const terminal::ReplyParse reply = terminal::parse_reply(bytes, answers);
  if (reply.status == terminal::ReplyStatus::Complete &&
      (reply.length == 0 || reply.length > bytes.size())) {
    std::abort();
  }
  return 0;
}
