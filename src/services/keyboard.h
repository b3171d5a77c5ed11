// The keyboard poll: the waiting key as a String, never waiting.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "services/strings.h"

namespace tival::services {

// Whether an extended key code (a key without a character) is one that ends the show.
bool is_accepted_key_code(std::uint8_t key_code);

// The String a keystroke polls as: one character, 0 + key code, or nothing when the
// keystroke is dropped (Ctrl+Break, the character 253, an extended key not accepted).
std::optional<std::string> key_result(platform::KeyStroke key);

// One byte of a redirected standard input, or the oldest waiting keystroke that is not
// dropped, as a temporary String; the empty String when nothing is waiting. At the end
// of a redirected standard input the system ends through the normal termination.
String poll_key();

}  // namespace tival::services
