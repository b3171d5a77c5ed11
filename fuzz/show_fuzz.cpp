// Picture files of any bytes through the whole show on the fake platform: the loads, the
// wall, the blinks and the credits, once with the vector drawing and once with the
// portable one. Both runs must present the same frames and end the same way; no file
// stays open and no more than two temporaries are ever held.
//
// The first byte chooses the quarters whose file is the input (its low four bits, none
// meaning all four; the others get a well-formed picture file), the second how many
// polls pass before a key ends the show, the third a fault of those files (its low four
// bits the cause, none for 0; the next two whether the open, the first or second read
// or the close fails). The rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "graphics/screen.h"
#include "services/start_up.h"
#include "services/strings.h"
#include "services/termination.h"
#include "show/show.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

using tival::testing::FakePlatform;

struct Outcome {
  std::optional<int> status;
  std::uint16_t error_key = 0;
  std::vector<tival::platform::Frame> frames;
  std::string output;
  std::vector<std::string> opened;
  bool operator==(const Outcome&) const = default;
};

const std::vector<std::uint8_t>& good_file(int quarter) {
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    std::vector<std::vector<std::uint8_t>> made;
    made.reserve(4);
    for (int k = 0; k < 4; ++k) made.push_back(tival::testing::picture_file(k + 1));
    return made;
  }();
  return files[static_cast<std::size_t>(quarter)];
}

// The file's entry with the fault the byte names.
tival::testing::FakeFileEntry faulty(std::vector<std::uint8_t> bytes, std::uint8_t fault) {
  tival::testing::FakeFileEntry entry{
      std::move(bytes), std::nullopt, std::nullopt, 1, std::nullopt};
  constexpr int causes = static_cast<int>(tival::platform::FileError::DeviceFailure) + 1;
  if ((fault & 0x0F) == 0) return entry;
  const auto cause = static_cast<tival::platform::FileError>(((fault & 0x0F) - 1) % causes);
  switch ((fault >> 4) & 3) {
    case 0: entry.open_error = cause; break;
    case 1: entry.read_error = cause; break;
    case 2:
      entry.read_error = cause;
      entry.read_error_on = 2;
      break;
    default: entry.close_error = cause; break;
  }
  return entry;
}

Outcome run_show(FakePlatform& fake, unsigned quarters, int key_at_take, std::uint8_t fault,
                 const std::vector<std::uint8_t>& file, bool vector_drawing) {
  fake.reset();
  fake.install();
  tival::graphics::allow_vector_drawing(vector_drawing);
  for (int k = 0; k < 4; ++k) {
    const std::string name = "tival.gr" + std::to_string(k);
    const bool fuzzed = (quarters & (1U << k)) != 0;
    fake.files.files[name] = fuzzed ? faulty(file, fault) : faulty(good_file(k), 0);
  }
  fake.keyboard.on_take = [&fake, key_at_take](int number) {
    if (number == key_at_take) fake.keyboard.waiting.push_back({'q', 0x10, false});
    // The show holds at most two temporaries, and every load closes its file.
    if (tival::services::string_space().temporaries_in_use > 2) std::abort();
    if (fake.files.open_handles != 0) std::abort();
  };
  Outcome outcome;
  outcome.status = tival::testing::exit_status_of([] {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  });
  outcome.error_key = tival::services::error_key();
  outcome.frames = std::move(fake.display.frames);
  outcome.output = std::move(fake.streams.output);
  outcome.opened = std::move(fake.files.opened);
  if (!outcome.status) std::abort();  // the system ends only by SystemExit
  if (fake.files.open_handles != 0) std::abort();
  if (tival::services::string_space().most_in_use > 2) std::abort();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  unsigned quarters = bytes.byte() & 0x0FU;
  if (quarters == 0) quarters = 0x0F;
  const int key_at_take = 1 + bytes.byte() % 8;
  const std::uint8_t fault = bytes.byte();
  const std::vector<std::uint8_t> file(bytes.rest().begin(), bytes.rest().end());

  static FakePlatform fake;
  const Outcome vector = run_show(fake, quarters, key_at_take, fault, file, true);
  const Outcome portable = run_show(fake, quarters, key_at_take, fault, file, false);
  tival::graphics::allow_vector_drawing(true);
  if (!(vector == portable)) std::abort();
  return 0;
}
