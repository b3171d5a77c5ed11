// The recorded screens as an animated GIF, written as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/record/frame_timer.h"

namespace tival::platform::record {

// An animated GIF that loops forever, giflib encoding it: the first screen's palette
// as the global colour table (a local one for a screen in another palette), the first
// screen whole and each later one only its changed rectangle, in which the pixels that
// did not change are opaque, transparent, or transparent except where they go on the
// run before: whichever compresses smallest. A rectangle and
// content the show has shown before is compressed once and its image repeated. Every
// pixel is `scale` wide and 1.2 * scale tall (nearest rows), as the screen shows it.
class GifWriter final : public ScreenSink {
 public:
  // A rectangle of the screen, [left, right) x [top, bottom), in screen pixels.
  struct Area {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
  };

  explicit GifWriter(std::size_t scale);
  ~GifWriter() override;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  void add(const Frame& frame, const Palette& palette, std::uint32_t delay_cs) override;
  // The whole file, its trailer written; the writer takes no more screens.
  std::vector<std::uint8_t> finish();

 private:
  struct Image;
  struct File;
  const Image& image_for(const Frame& frame, const Palette& palette, Area area);
  void put(const Image& image, std::uint32_t delay_cs);

  std::size_t scale_;
  std::vector<std::uint8_t> out_;
  std::unique_ptr<File> file_;
  Palette global_{};
  std::unique_ptr<Frame> shown_;  // the screen as the GIF shows it so far
  Palette shown_palette_{};
  std::deque<Image> cache_;  // the latest images, oldest first
  bool finished_ = false;
};

}  // namespace tival::platform::record
