// A long show on the fake platform with its virtual clock: a million blinks (or the
// number given) and then a key. At every tenth of the way it samples what the show
// holds: the temporaries in use, the files open in the system and in the process, the
// heap in use and the resident memory. Fails when any of them grows after the first
// fifth, or when more than two temporaries are ever held.
//
// Usage: show_soak [BLINKS]
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "services/start_up.h"
#include "services/strings.h"
#include "services/termination.h"
#include "show/show.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

struct Sample {
  long blinks = 0;
  int temporaries = 0;
  std::size_t system_files = 0;
  int fake_files = 0;
  int process_files = 0;
  std::size_t heap_bytes = 0;
  std::size_t resident_bytes = 0;
};

int process_files() {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) count += entry->d_name[0] != '.';
    ::closedir(fds);
  }
  return count - 1;  // the directory being read
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

Sample sample(long blinks, const tival::testing::FakePlatform& fake) {
  return Sample{blinks,
                tival::services::string_space().temporaries_in_use,
                tival::services::open_files().count(),
                fake.files.open_handles,
                process_files(),
                ::mallinfo2().uordblks,
                resident_bytes()};
}

}  // namespace

int main(int argc, char** argv) {
  const long blinks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
  if (blinks < 10) {
    std::fputs("usage: show_soak [BLINKS], at least 10\n", stderr);
    return 2;
  }
  static tival::testing::FakePlatform fake;
  fake.install();
  for (int k = 0; k < 4; ++k) {
    fake.files.put("tival.gr" + std::to_string(k), tival::testing::picture_file(k + 1));
  }
  // Readings 50 ms apart: the waits take a few readings each, the show the same steps.
  fake.clock.read_step_us = 50'000;
  std::vector<Sample> samples;
  samples.reserve(16);  // no growth of its own while it samples
  fake.keyboard.on_take = [&](int take) {
    // The fake's own records of frames and opened files would fill memory in a million
    // blinks: they are emptied, so what remains is what the system holds.
    fake.display.frames.clear();
    fake.files.opened.clear();
    const long done = take - 1;  // every poll but the last is followed by a blink
    if (done > 0 && done % (blinks / 10) == 0) samples.push_back(sample(done, fake));
    if (done == blinks) fake.keyboard.waiting.push_back({'q', 0x10, false});
  };
  const auto status = tival::testing::exit_status_of([] {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  });

  std::printf("%10s %12s %12s %12s %14s %14s %16s\n",
              "blinks",
              "temporaries",
              "system files",
              "fake files",
              "process files",
              "heap bytes",
              "resident bytes");
  for (const Sample& s : samples) {
    std::printf("%10ld %12d %12zu %12d %14d %14zu %16zu\n",
                s.blinks,
                s.temporaries,
                s.system_files,
                s.fake_files,
                s.process_files,
                s.heap_bytes,
                s.resident_bytes);
  }
  std::printf("most temporaries held at once: %d; virtual time %.1f h\n",
              tival::services::string_space().most_in_use,
              static_cast<double>(fake.clock.time_us) / 3.6e9);

  bool flat =
      status == 0 && samples.size() == 10 && tival::services::string_space().most_in_use <= 2;
  // The first fifth warms up (buffers reach the size the blinks need); from there on
  // nothing may grow.
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    const Sample& first = samples[1];
    flat = flat && s.temporaries == first.temporaries && s.system_files == first.system_files &&
           s.fake_files == first.fake_files && s.process_files == first.process_files &&
           s.heap_bytes <= first.heap_bytes &&
           s.resident_bytes <= first.resident_bytes + (64U << 10);
  }
  std::puts(flat ? "flat" : "NOT FLAT");
  return flat ? 0 : 1;
}
