#include "platform/terminal/key_decoder.h"

#include <array>
#include <cstddef>
#include <vector>

#include "platform/keymap/pc_key_codes.h"
#include "platform/terminal/escapes.h"
#include "text/cp437.h"

namespace tival::platform::terminal {
using text::cp437_byte_for;
namespace {

// Modifier bits of xterm's "; m" parameter, m - 1.
constexpr int mod_shift = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;

// A key without a character, with its PC key codes plain and with Shift, Ctrl and Alt.
using ExtendedKey = keymap::PcKeyCodes;
using namespace keymap::pc_keys;
constexpr ExtendedKey shift_tab{0x0F, 0x0F, 0, 0};

struct FinalKey {
  char final_byte;
  ExtendedKey key;
};

// CSI and SS3 sequences that end in a letter.
constexpr std::array letter_keys{
    FinalKey{'A', up},
    FinalKey{'B', down},
    FinalKey{'C', right},
    FinalKey{'D', left},
    FinalKey{'H', home},
    FinalKey{'F', end},
    FinalKey{'E', centre},
    FinalKey{'Z', shift_tab},
    FinalKey{'P', function_key(1)},
    FinalKey{'Q', function_key(2)},
    FinalKey{'R', function_key(3)},
    FinalKey{'S', function_key(4)},
};

struct NumberKey {
  int number;
  ExtendedKey key;
};

// CSI n ~ (xterm, VT220), with rxvt's and the Linux console's numbers.
constexpr std::array tilde_keys{
    NumberKey{1, home},
    NumberKey{2, insert},
    NumberKey{3, del},
    NumberKey{4, end},
    NumberKey{5, page_up},
    NumberKey{6, page_down},
    NumberKey{7, home},
    NumberKey{8, end},
    NumberKey{11, function_key(1)},
    NumberKey{12, function_key(2)},
    NumberKey{13, function_key(3)},
    NumberKey{14, function_key(4)},
    NumberKey{15, function_key(5)},
    NumberKey{17, function_key(6)},
    NumberKey{18, function_key(7)},
    NumberKey{19, function_key(8)},
    NumberKey{20, function_key(9)},
    NumberKey{21, function_key(10)},
    NumberKey{23, function_key(11)},
    NumberKey{24, function_key(12)},
};

// The Linux console's F1 to F5: ESC [ [ A to E.
constexpr std::array<char, 5> linux_function_finals{'A', 'B', 'C', 'D', 'E'};

constexpr KeyStroke character(std::uint8_t c) { return KeyStroke{c, 0, false}; }
constexpr KeyStroke extended(std::uint8_t code) { return KeyStroke{0, code, false}; }
// A combination the PC keyboard reports with a key code outside every table: dropped
// by the poll like any extended key it does not accept.
constexpr KeyStroke unmapped() { return extended(0xFF); }

KeyStroke with_modifiers(const ExtendedKey& key, int modifiers) {
  std::uint8_t code = key.plain;
  if ((modifiers & mod_alt) != 0) {
    code = key.alt;
  } else if ((modifiers & mod_ctrl) != 0) {
    code = key.ctrl;
  } else if ((modifiers & mod_shift) != 0) {
    code = key.shift;
  }
  return code == 0 ? unmapped() : extended(code);
}

// Alt with a character key, as the ESC prefix or a modifier reports it.
KeyStroke alt_with(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c >= 'a' && c <= 'z') return extended(alt_letter_codes[c - 'a']);
  if (c >= '1' && c <= '9') return extended(static_cast<std::uint8_t>(0x78 + (c - '1')));
  if (c == '0') return extended(0x81);
  if (c == '-') return extended(0x82);
  if (c == '=') return extended(0x83);
  if (c == 0x1B) return extended(0x01);               // Alt+Escape
  if (c == 0x7F || c == 0x08) return extended(0x0E);  // Alt+Backspace
  if (c == '\r' || c == '\n') return extended(0x1C);  // Alt+Enter
  if (c == '\t') return extended(0xA5);               // Alt+Tab
  return unmapped();                                  // Alt with punctuation
}

// The keystroke of a single byte typed on its own.
KeyStroke plain_byte(std::uint8_t byte) {
  if (byte == 0x00) return extended(0x03);   // Ctrl+2 (Ctrl+Space)
  if (byte == 0x7F) return character(0x08);  // Backspace
  return character(byte);
}

struct Parsed {
  std::size_t length = 0;  // 0: more bytes are needed
  std::optional<KeyStroke> key;
};

// The parameters of a CSI sequence: numbers separated by ';', sub-parameters after ':'
// ignored.
std::vector<int> parameters_of(std::string_view text) {
  std::vector<int> numbers{0};
  bool in_sub = false;
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      numbers.back() = numbers.back() * 10 + (c - '0');
      if (numbers.back() > 0x10FFFF) numbers.back() = 0x10FFFF;
    }
  }
  return numbers;
}

int modifiers_of(const std::vector<int>& params, std::size_t index) {
  return params.size() > index && params[index] > 1 ? params[index] - 1 : 0;
}

// CSI code ; modifiers u: a key by its Unicode code point.
KeyStroke csi_u_key(int code, int modifiers) {
  if ((modifiers & mod_alt) != 0) return alt_with(static_cast<std::uint32_t>(code));
  if (code == 9 && (modifiers & mod_shift) != 0) return extended(0x0F);
  if ((modifiers & mod_ctrl) != 0) {
    if (code >= 'a' && code <= 'z') return character(static_cast<std::uint8_t>(code - 'a' + 1));
    if (code >= '@' && code <= '_') return character(static_cast<std::uint8_t>(code - '@'));
    if (code == '2' || code == ' ') return extended(0x03);
    return unmapped();
  }
  if (code < 0x80) return plain_byte(static_cast<std::uint8_t>(code));
  if (const auto byte = cp437_byte_for(static_cast<char32_t>(code))) return character(*byte);
  return unmapped();
}

std::optional<KeyStroke> csi_key(std::string_view body, char final_byte) {
  const std::vector<int> params = parameters_of(body);
  if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
    int modifiers = modifiers_of(params, 1);
    if (final_byte == '^') modifiers |= mod_ctrl;  // rxvt
    if (final_byte == '$') modifiers |= mod_shift;
    if (final_byte == '@') modifiers |= mod_ctrl | mod_shift;
    for (const auto& entry : tilde_keys) {
      if (entry.number == params[0]) return with_modifiers(entry.key, modifiers);
    }
    return unmapped();
  }
  if (final_byte == 'u') return csi_u_key(params[0], modifiers_of(params, 1));
  for (const auto& entry : letter_keys) {
    if (entry.final_byte == final_byte) return with_modifiers(entry.key, modifiers_of(params, 1));
  }
  return unmapped();
}

// ESC [ ...: parameter and intermediate bytes, then a final byte from 0x40 to 0x7E.
Parsed parse_csi(std::string_view bytes) {
  if (bytes.size() < 3) return {};
  if (bytes[2] == '[') {  // the Linux console's function keys
    if (bytes.size() < 4) return {};
    for (std::size_t i = 0; i < linux_function_finals.size(); ++i) {
      if (bytes[3] == linux_function_finals[i]) {
        return {4, extended(function_key(static_cast<int>(i) + 1).plain)};
      }
    }
    return {4, unmapped()};
  }
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E)
      return {i + 1, csi_key(bytes.substr(2, i - 2), static_cast<char>(c))};
    if (c < 0x20 || c > 0x3F) return {i, unmapped()};  // not a sequence after all
  }
  return {};
}

// ESC O x: the application cursor keys, F1 to F4 and the keypad.
Parsed parse_ss3(std::string_view bytes) {
  if (bytes.size() < 3) return {};
  const char final_byte = bytes[2];
  if (final_byte == 'M') return {3, character('\r')};  // keypad Enter
  if (final_byte >= 'j' && final_byte <= 'y') {        // keypad * + , - . / 0 to 9
    return {3, character(static_cast<std::uint8_t>(final_byte - 'j' + '*'))};
  }
  for (const auto& entry : letter_keys) {
    if (entry.final_byte == final_byte) return {3, extended(entry.key.plain)};
  }
  return {3, unmapped()};
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Parsed parse_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return {1, std::nullopt};  // a stray byte: dropped
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {i, std::nullopt};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  const auto byte = cp437_byte_for(code_point);
  return {length, byte ? std::optional(character(*byte)) : std::nullopt};
}

Parsed parse_escape(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  if (bytes[1] == csi_introducer) return parse_csi(bytes);
  if (bytes[1] == ss3_introducer) return parse_ss3(bytes);
  const auto next = static_cast<unsigned char>(bytes[1]);
  if (next >= 0x80) {  // Alt with a non-ASCII character: the PC has no code for it
    const Parsed rest = parse_utf8(bytes.substr(1));
    return rest.length == 0 ? Parsed{} : Parsed{rest.length + 1, unmapped()};
  }
  return {2, alt_with(next)};
}

Parsed parse(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == escape) return parse_escape(bytes);
  if (first >= 0x80) return parse_utf8(bytes);
  return {1, plain_byte(first)};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  decode();
}

void KeyDecoder::decode() {
  while (!pending_.empty()) {
    if (pending_.size() >= 2 && pending_[0] == escape && pending_[1] == escape) {
      // An Escape key just before a reply is the key, then the reply.
      TerminalAnswers scratch = answers_;
      const ReplyParse after = parse_reply(std::string_view(pending_).substr(1), scratch);
      if (after.status == ReplyStatus::Incomplete) return;
      if (after.status == ReplyStatus::Complete) {
        add(character(escape), std::string_view(pending_).substr(0, 1));
        pending_.erase(0, 1);
        continue;
      }
    }
    const ReplyParse reply = parse_reply(pending_, answers_);
    if (reply.status == ReplyStatus::Incomplete) return;
    if (reply.status == ReplyStatus::Complete) {
      pending_.erase(0, reply.length);
      continue;
    }
    const Parsed parsed = parse(pending_);
    if (parsed.length == 0) return;
    add(parsed.key, std::string_view(pending_).substr(0, parsed.length));
    pending_.erase(0, parsed.length);
  }
}

void KeyDecoder::add(std::optional<KeyStroke> key, std::string_view bytes) {
  // Bytes that made no key join the entry before them while it has none either.
  if (!key && !typed_.empty() && !typed_.back().key) {
    typed_.back().bytes += bytes;
    return;
  }
  typed_.push_back(Typed{key, std::string(bytes)});
  if (key) ++key_count_;
}

std::optional<KeyStroke> KeyDecoder::next() {
  if (key_count_ == 0) return std::nullopt;
  while (!typed_.front().key) typed_.pop_front();
  const KeyStroke key = *typed_.front().key;
  typed_.pop_front();
  --key_count_;
  return key;
}

void KeyDecoder::flush() {
  if (pending_.empty()) return;
  if (pending_.size() == 1 && pending_[0] == escape) {
    add(character(escape), pending_);
  } else if (pending_.size() == 2 && pending_[0] == escape) {
    add(alt_with(static_cast<unsigned char>(pending_[1])), pending_);
  } else {
    // The rest of a sequence cut short: a key's is kept as typed, a reply's dropped.
    TerminalAnswers scratch = answers_;
    if (parse_reply(pending_, scratch).status == ReplyStatus::NotAReply)
      add(std::nullopt, pending_);
  }
  pending_.clear();
}

void KeyDecoder::clear() {
  pending_.clear();
  typed_.clear();
  key_count_ = 0;
}

std::string KeyDecoder::untaken_bytes() const {
  std::string bytes;
  for (const Typed& typed : typed_) bytes += typed.bytes;
  return bytes;
}

std::deque<KeyStroke> decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  decoder.flush();
  std::deque<KeyStroke> keys;
  while (const auto key = decoder.next()) keys.push_back(*key);
  return keys;
}

}  // namespace tival::platform::terminal
