// File operations that fail chosen calls, as a virtual file system that injects errors:
// every other call goes to the system, and every call is recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "file_operations.h"

namespace tival::testing {

class FailingFileOperations final : public pic::FileOperations {
 public:
  enum class Call : std::uint8_t { Rename, RenameNew, Link, Unlink, SyncFolder };
  struct Failure {
    Call call;
    std::string name;  // the start of the last part of the name the call makes or removes
    int occurrence;    // 1: the first call of that kind on such a name
    int error_number;
  };

  explicit FailingFileOperations(std::vector<Failure> failures)
      : failures_(std::move(failures)), seen_(failures_.size(), 0) {}

  // Every call made, as "rename FROM TO" with the last parts of the names.
  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }

  int rename(const std::string& from, const std::string& to) override {
    if (const int failed = fails(Call::Rename, "rename", from, to)) return failed;
    return system().rename(from, to);
  }
  int rename_new(const std::string& from, const std::string& to) override {
    if (const int failed = fails(Call::RenameNew, "rename_new", from, to)) return failed;
    return system().rename_new(from, to);
  }
  int link(const std::string& from, const std::string& to) override {
    if (const int failed = fails(Call::Link, "link", from, to)) return failed;
    return system().link(from, to);
  }
  int unlink(const std::string& path) override {
    if (const int failed = fails(Call::Unlink, "unlink", "", path)) return failed;
    return system().unlink(path);
  }
  int sync_folder(const std::string& folder) override {
    if (const int failed = fails(Call::SyncFolder, "sync_folder", "", folder)) return failed;
    return system().sync_folder(folder);
  }

 private:
  static pic::FileOperations& system() { return pic::system_file_operations(); }

  // The errno the call fails with, or 0 when it goes to the system.
  int fails(Call call, const char* word, const std::string& from, const std::string& to) {
    const std::string name = std::filesystem::path(to).filename();
    calls_.push_back(std::string(word) + (from.empty() ? "" : " ") +
                     std::filesystem::path(from).filename().string() + " " + name);
    for (std::size_t i = 0; i < failures_.size(); ++i) {
      const Failure& failure = failures_[i];
      if (failure.call != call || !name.starts_with(failure.name)) continue;
      if (++seen_[i] == failure.occurrence) return failure.error_number;
    }
    return 0;
  }

  std::vector<Failure> failures_;
  std::vector<int> seen_;  // the calls each failure has matched
  std::vector<std::string> calls_;
};

}  // namespace tival::testing
