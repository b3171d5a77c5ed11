// Names from outside (file names, terminal replies) made safe to print: shown, never obeyed.
#pragma once

#include <string>
#include <string_view>

namespace tival::text {

// The name as one line of printable text. Valid UTF-8 that is no control stays as it
// is, spaces included; a backslash, a control character (C0, DEL, C1) and every byte
// that is not part of valid UTF-8 are shown as `ls -b` shows them: \\, \n, \t, \r, \a,
// \b, \f, \v, and \ooo for the rest (three octal digits of each byte: ESC is \033).
// The result holds no byte below 0x20, no DEL and no C1 control, so it writes no escape
// sequence and never breaks a line.
std::string quoted_name(std::string_view name);

}  // namespace tival::text
