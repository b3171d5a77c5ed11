// Any bytes from a terminal decode without a crash, and the same keys and the same
// answers to our questions come out whether the bytes arrive at once or one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/terminal/key_decoder.h"

using tival::platform::terminal::KeyDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = tival::platform::terminal::decode_all(bytes);
  KeyDecoder at_once;
  at_once.feed(bytes);
  KeyDecoder decoder;
  for (char byte : bytes) decoder.feed(std::string_view(&byte, 1));
  decoder.flush();
  std::size_t count = 0;
  while (const auto key = decoder.next()) {
    if (count >= whole.size() || !(whole[count] == *key)) std::abort();
    ++count;
  }
  if (count != whole.size()) std::abort();
  if (!(decoder.answers() == at_once.answers())) std::abort();
  return 0;
}
