// Drawing a 160 x 100 frame with Replace, aligned and not, beside copying the 16,000
// bytes of screen that such a drawing changes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/image_store.h"
#include "graphics/screen.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

using namespace tival;

// A display that throws the frames away, so only the drawing is measured.
class NullDisplay final : public platform::Display {
 public:
  void record_start_state() override {}
  bool can_show_graphics() override { return true; }
  void show_graphics() override {}
  void show_text(int, int) override {}
  void present_graphics(const platform::Frame& frame, const platform::Palette&) override {
    benchmark::DoNotOptimize(frame.data());
  }
  void present_text(const platform::TextScreen&) override {}
  void bell() override {}
  void restore_start_state() override {}
};

struct Setup {
  testing::FakePlatform fake;
  NullDisplay display;
  platform::Platform platform{
      display, fake.keyboard, fake.clock, fake.files, fake.streams, fake.os};
  Setup() {
    fake.install();
    platform::install(platform);
    graphics::set_screen_mode(graphics::graphics_mode);
    const auto file = testing::picture_file(5);
    std::memcpy(graphics::image_store().bytes.data(), file.data() + 7, graphics::store_bytes);
  }
};

void draw_at(benchmark::State& state, std::int16_t x) {
  Setup setup;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    graphics::set_graphics_point(x, 100);
    graphics::draw_image_record(
        graphics::image_store(), graphics::base_frame, graphics::DrawAction::Replace);
    benchmark::ClobberMemory();
  }
}

void BM_DrawReplaceAligned(benchmark::State& state) { draw_at(state, 160); }
void BM_DrawReplaceAtX3(benchmark::State& state) { draw_at(state, 3); }

void BM_MemcpyChangedBytes(benchmark::State& state) {
  std::vector<std::uint8_t> from(16'000, 7);
  std::vector<std::uint8_t> to(16'000);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_MemcpyChangedBytes);
BENCHMARK(BM_DrawReplaceAligned);
BENCHMARK(BM_DrawReplaceAtX3);

}  // namespace

BENCHMARK_MAIN();
