#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "support/temp_directory.h"

namespace tival::platform::posix {
namespace {

namespace fs = std::filesystem;

// A temporary directory that is the current directory while a test runs.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Opens and reads up to 64 bytes; the bytes or the cause.
  static std::variant<std::string, FileError> read_all(std::string_view path) {
    PosixFileSystem files;
    auto opened = files.open_read(path);
    if (auto* cause = std::get_if<FileError>(&opened)) return *cause;
    auto& file = *std::get<std::unique_ptr<File>>(opened);
    std::array<std::uint8_t, 64> buffer{};
    auto got = file.read(buffer);
    EXPECT_TRUE(std::holds_alternative<std::size_t>(got));
    return std::string(buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(std::get<std::size_t>(got)));
  }

  testing::TempDirectory root_;
  fs::path previous_;
};

TEST_F(PosixFilesTest, FindsAFileWhateverTheCaseOfEachPart) {
  write("Pics/TIVAL.GR0", "upper");
  EXPECT_EQ(std::get<std::string>(read_all("pics/tival.gr0")), "upper");
  EXPECT_EQ(std::get<std::string>(read_all("PICS/Tival.Gr0")), "upper");
}

TEST_F(PosixFilesTest, PrefersTheExactNameThenByteOrder) {
  write("tival.gr0", "exact");
  write("TIVAL.GR0", "capitals");
  write("Tival.gr0", "mixed");
  EXPECT_EQ(std::get<std::string>(read_all("tival.gr0")), "exact");
  EXPECT_EQ(std::get<std::string>(read_all("TIVAL.GR0")), "capitals");
  // No exact match: "TIVAL.GR0" < "Tival.gr0" < "tival.gr0" in byte order.
  EXPECT_EQ(std::get<std::string>(read_all("tIVAL.GR0")), "capitals");
}

struct CauseCase {
  const char* name;
  friend void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }
  std::string path;
  FileError cause;
};

class PosixCauseTest : public PosixFilesTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(PosixCauseTest, NamesTheCause) {
  write("present/file", "x");
  write("plain", "x");
  fs::create_directory("tival.gr0");
  ::mkfifo("fifo", 0600);
  const auto result = read_all(GetParam().path);
  ASSERT_TRUE(std::holds_alternative<FileError>(result));
  EXPECT_EQ(std::get<FileError>(result), GetParam().cause);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Causes, PosixCauseTest,
    ::testing::Values(CauseCase{"MissingFile", "present/missing", FileError::FileNotFound},
        CauseCase{"MissingDirectory", "absent/file", FileError::PathNotFound},
        CauseCase{"FileUsedAsDirectory", "plain/file", FileError::PathNotFound},
        CauseCase{"DirectoryNamedLikeTheFile", "TIVAL.GR0", FileError::IsAFolder},
        CauseCase{"APipeIsNoPictureFile", "fifo", FileError::AccessRefused},
        CauseCase{"TheCurrentDirectory", ".", FileError::IsAFolder}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PosixFilesTest, AFileWithoutReadPermissionIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; run as a plain user to check this";
  write("tival.gr0", "x");
  fs::permissions("tival.gr0", fs::perms::none);
  const auto result = read_all("tival.gr0");
  ASSERT_TRUE(std::holds_alternative<FileError>(result));
  EXPECT_EQ(std::get<FileError>(result), FileError::AccessRefused);
}

// Opening a device or a pipe can have effects (a writer waiting on the pipe goes on), so
// the loader looks at the type behind a link before it opens anything.
TEST_F(PosixFilesTest, ALinkToAPipeIsRefusedWithoutOpeningThePipe) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "tival.gr0");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "pipe", IN_OPEN), 0);
  const auto opens_seen = [&] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got = 0; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };

  const auto result = read_all("TIVAL.GR0");
  ASSERT_TRUE(std::holds_alternative<FileError>(result));
  EXPECT_EQ(std::get<FileError>(result), FileError::AccessRefused);
  EXPECT_EQ(opens_seen(), 0) << "the pipe was opened";

  // The watch does see an open of the pipe.
  const int fd = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(opens_seen(), 1);
  ::close(watch);
}

TEST_F(PosixFilesTest, OneReadRequestBringsTheWholePayload) {
  write("big", std::string(16'015, 'p'));
  PosixFileSystem files;
  auto opened = files.open_read("big");
  auto& file = *std::get<std::unique_ptr<File>>(opened);
  std::vector<std::uint8_t> buffer(20'000);
  EXPECT_EQ(std::get<std::size_t>(file.read(buffer)), 16'015U);
  EXPECT_EQ(std::get<std::size_t>(file.read(buffer)), 0U);
  EXPECT_FALSE(file.close().has_value());
}

struct ErrnoCase {
  int error_number;
  bool directory_part;
  FileError open_cause;
};

TEST(PosixErrnoTest, MapsEveryErrnoOfTheTable) {
  const ErrnoCase cases[] = {
      {ENOENT, false, FileError::FileNotFound},
      {ENOENT, true, FileError::PathNotFound},
      {ENOTDIR, false, FileError::PathNotFound},
      {EACCES, false, FileError::AccessRefused},
      {EPERM, false, FileError::AccessRefused},
      {EISDIR, false, FileError::IsAFolder},
      {EAGAIN, false, FileError::SharingViolation},
      {EMFILE, false, FileError::NoFreeHandle},
      {ENFILE, false, FileError::NoFreeHandle},
      {ENOMEM, false, FileError::OutOfMemory},
      {ENOMEDIUM, false, FileError::DriveNotReady},
      {EMEDIUMTYPE, false, FileError::UnreadableMedium},
      {ENXIO, false, FileError::NoSuchDrive},
      {EIO, false, FileError::DeviceFailure},
      {EINVAL, false, FileError::FileNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cause_for_open_errno(c.error_number, c.directory_part), c.open_cause)
        << "errno " << c.error_number << (c.directory_part ? " on a directory" : "");
  }
  EXPECT_EQ(cause_for_io_errno(EIO), FileError::DeviceFailure);
  EXPECT_EQ(cause_for_io_errno(EISDIR), FileError::ReadFailed);
  EXPECT_EQ(cause_for_io_errno(EBADF), FileError::ReadFailed);
}

}  // namespace
}  // namespace tival::platform::posix
