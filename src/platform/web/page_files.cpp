#include "platform/web/page_files.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/name_parts.h"

namespace tival::platform::web {
namespace {

using posix::name_parts;
using posix::same_letters;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reads the bytes from the first on, as many as each request asks for.
class PageFile final : public File {
 public:
  explicit PageFile(Bytes bytes) : bytes_(std::move(bytes)) {}

  std::variant<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_->size() - at_);
    if (count > 0) std::memcpy(buffer.data(), bytes_->data() + at_, count);
    at_ += count;
    return count;
  }

  std::optional<FileError> close() override { return std::nullopt; }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

}  // namespace

void PageFiles::put(std::string name, std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  for (Entry& entry : files_) {
    if (entry.name == name) {
      entry.bytes = std::move(shared);
      return;
    }
  }
  files_.push_back({std::move(name), std::move(shared)});
}

std::variant<std::unique_ptr<File>, FileError> PageFiles::open_read(std::string_view path) {
  const std::vector<std::string_view> parts = name_parts(path);
  if (parts.empty()) return FileError::AccessRefused;  // the folder itself
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] != ".") return FileError::PathNotFound;
  }
  const std::string_view wanted = parts.back();
  if (wanted == "." || wanted == "..") return FileError::IsAFolder;
  // The exact spelling first, otherwise the first in byte order of the names that match.
  const Entry* found = nullptr;
  for (const Entry& entry : files_) {
    if (entry.name == wanted) {
      found = &entry;
      break;
    }
    if (same_letters(entry.name, wanted) && (found == nullptr || entry.name < found->name)) {
      found = &entry;
    }
  }
  if (found == nullptr) return FileError::FileNotFound;
  return std::make_unique<PageFile>(found->bytes);
}

}  // namespace tival::platform::web
