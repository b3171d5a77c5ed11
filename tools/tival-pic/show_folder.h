// The folder of a show and its four picture files, found as the show finds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "unique_fd.h"

namespace tival::pic {

inline constexpr std::size_t show_file_count = 4;

// "tival.gr0" to "tival.gr3": the name the show asks for of the quarter 0 to 3.
std::string show_file_name(std::size_t quarter);

// A folder opened for finding its entries, closed when it goes.
class ShowFolder {
 public:
  explicit ShowFolder(std::string path);

  [[nodiscard]] const std::string& path() const { return path_; }
  // Whether the folder could be opened; the errno of the failure when not.
  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  [[nodiscard]] int open_errno() const { return open_errno_; }

  // The path of the quarter's picture file as the show finds it, whatever its letter
  // case; nullopt when the folder holds none (or could not be opened).
  [[nodiscard]] std::optional<std::string> find(std::size_t quarter) const;
  // The path the show would name when the quarter's file is missing.
  [[nodiscard]] std::string asked_path(std::size_t quarter) const;

 private:
  std::string path_;
  UniqueFd fd_;
  int open_errno_ = 0;
};

}  // namespace tival::pic
