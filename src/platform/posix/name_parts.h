// Names of files as the show's files are looked up: letter case aside, and a path taken
// apart at its slashes. Shared by the folders on disk and the page's files in memory.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace tival::platform::posix {

constexpr char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The same name, letter case aside (ASCII letters only, as the show's names are).
inline bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return folded(x) == folded(y);
         });
}

// The parts of a path between its slashes; empty parts (a leading, doubled or trailing
// slash) are left out.
inline std::vector<std::string_view> name_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (i > begin) parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

}  // namespace tival::platform::posix
