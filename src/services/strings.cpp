#include "services/strings.h"

#include <algorithm>

#include "services/errors.h"

namespace tival::services {
namespace {
StringSpace space{};
}  // namespace

StringSpace& string_space() { return space; }
void reset_string_space() { space = StringSpace{}; }

String String::literal(std::string_view bytes) { return String(std::string(bytes), false); }

String String::temporary(std::string_view bytes) {
  if (bytes.size() > max_string_bytes) raise_error(Error::IllegalFunctionCall);
  if (space.temporaries_in_use >= temporary_slots) raise_error(Error::StringFormulaTooComplex);
  ++space.temporaries_in_use;
  space.most_in_use = std::max(space.most_in_use, space.temporaries_in_use);
  return String(std::string(bytes), true);
}

String::String(String&& other) noexcept
    : bytes_(std::move(other.bytes_)), temporary_(other.temporary_) {
  other.bytes_.clear();
  other.temporary_ = false;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    temporary_ = other.temporary_;
    other.bytes_.clear();
    other.temporary_ = false;
  }
  return *this;
}

String::~String() { release(); }

void String::release() {
  if (temporary_) --space.temporaries_in_use;
  temporary_ = false;
  bytes_.clear();
}

String join(String a, String b) {
  if (a.size() + b.size() > max_string_bytes) raise_error(Error::IllegalFunctionCall);
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a.bytes()).append(b.bytes());
  a.release();
  b.release();
  return String::temporary(joined);
}

Ordering compare_strings(String a, String b) {
  const std::string_view x = a.bytes();
  const std::string_view y = b.bytes();
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto bx = static_cast<unsigned char>(x[i]);
    const auto by = static_cast<unsigned char>(y[i]);
    if (bx != by) return bx < by ? Ordering::Less : Ordering::Greater;
  }
  if (x.size() == y.size()) return Ordering::Equal;
  return x.size() < y.size() ? Ordering::Less : Ordering::Greater;
}

}  // namespace tival::services
