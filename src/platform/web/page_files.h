// The page's folder of picture files, in memory: the page hands over the bytes it took
// from its server, a saved show or a visitor's choice, and the show opens them by name as
// it opens files on a disk, letter case aside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace tival::platform::web {

class PageFiles final : public FileSystem {
 public:
  // The file under the name from now on, in place of one of the same name.
  void put(std::string name, std::vector<std::uint8_t> bytes);
  // No file at all.
  void clear() { files_.clear(); }

  // The folder has no folders in it: a path of several parts names a folder that is not
  // there, unless its parts before the last are "." (the folder itself).
  std::variant<std::unique_ptr<File>, FileError> open_read(std::string_view path) override;

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  std::vector<Entry> files_;
};

}  // namespace tival::platform::web
