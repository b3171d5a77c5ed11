#include "jpeg_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// The JPEG library's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "image_io.h"

namespace tival::pic {
namespace {

// What the image library's shrink box keeps of an image: twice the quarter's look.
constexpr std::size_t box_w = 320;
constexpr std::size_t box_h = 240;
constexpr std::size_t max_jpeg_pixels = pixel_limits[0].max_pixels;
static_assert(pixel_limits[0].kind == "JPEG");

// Every error and every warning of the decoder ends the quick road: the image library
// then reads the same bytes and says what is wrong in our words.
struct Failure {
  jpeg_error_mgr manager{};
  std::jmp_buf back{};
};

[[noreturn]] void give_up(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<Failure*>(decoder->err)->back, 1);
}

void on_message(j_common_ptr decoder, int level) {
  if (level < 0) give_up(decoder);  // a warning: data cut short or damaged
}

std::uint32_t read_number(const std::uint8_t* at, std::size_t bytes, bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t k = big_endian ? i : bytes - 1 - i;
    value = (value << 8) | at[k];
  }
  return value;
}

// Whether an EXIF block leaves the image as stored: no orientation, or orientation 1.
// A block that cannot be read is not taken as upright.
bool exif_upright(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t exif_header = 6;  // "Exif\0\0"
  if (size < exif_header + 8 || std::memcmp(data, "Exif\0\0", exif_header) != 0) return true;
  const std::uint8_t* tiff = data + exif_header;
  const std::size_t tiff_size = size - exif_header;
  bool big = false;
  if (std::memcmp(tiff, "MM\0*", 4) == 0) {
    big = true;
  } else if (std::memcmp(tiff, "II*\0", 4) != 0) {
    return false;
  }
  const std::size_t ifd = read_number(tiff + 4, 4, big);
  if (ifd > tiff_size || tiff_size - ifd < 2) return false;
  const std::size_t entries = read_number(tiff + ifd, 2, big);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + i * 12;
    if (at > tiff_size || tiff_size - at < 12) return false;
    if (read_number(tiff + at, 2, big) != 0x0112) continue;
    const std::uint32_t type = read_number(tiff + at + 2, 2, big);
    return type == 3 && read_number(tiff + at + 8, 2, big) == 1;  // SHORT 1: upright
  }
  return true;
}

// Whether the saved markers leave the colours and the orientation as the image library
// would leave them for a plain image: no colour profile, upright.
bool plain_markers(const jpeg_decompress_struct& decoder) {
  for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= 12 &&
        std::memcmp(marker->data, "ICC_PROFILE", 12) == 0) {
      return false;
    }
    if (marker->marker == JPEG_APP0 + 1 && !exif_upright(marker->data, marker->data_length)) {
      return false;
    }
  }
  return true;
}

// Within the limits that the image library's road holds for a JPEG (image_io.h).
bool within_limits(const jpeg_decompress_struct& decoder) {
  const auto pixels = pictures::checked_product(decoder.image_width, decoder.image_height);
  if (!pixels || *pixels > max_jpeg_pixels) return false;
  if (!decoder.progressive_mode) return true;
  bool subsampled = false;
  for (int c = 0; c < decoder.num_components; ++c) {
    subsampled = subsampled || decoder.comp_info[c].h_samp_factor != decoder.max_h_samp_factor ||
                 decoder.comp_info[c].v_samp_factor != decoder.max_v_samp_factor;
  }
  const auto bands = static_cast<std::size_t>(decoder.num_components);
  const std::size_t bytes_per_pixel = subsampled ? 2 + (bands - 1) : 2 * bands;
  return *pixels <= max_progressive_jpeg_bytes / bytes_per_pixel;
}

// What the shrink box keeps of a width x height image for the fit.
std::pair<std::size_t, std::size_t> kept(std::size_t width, std::size_t height, pictures::Fit fit) {
  const bool wider = box_h * width >= box_w * height;
  if (wider == (fit != pictures::Fit::Crop)) {
    return {std::min(width, box_w), std::min(height, height * box_w / width)};
  }
  return {std::min(width, width * box_h / height), std::min(height, box_h)};
}

// Picks the smallest DCT scale whose image still covers what the box keeps.
void choose_scale(jpeg_decompress_struct& decoder, pictures::Fit fit) {
  const auto [need_w, need_h] = kept(decoder.image_width, decoder.image_height, fit);
  for (const unsigned denominator : {8U, 4U, 2U, 1U}) {
    decoder.scale_num = 1;
    decoder.scale_denom = denominator;
    jpeg_calc_output_dimensions(&decoder);
    if (decoder.output_width >= need_w && decoder.output_height >= need_h) return;
  }
}

// The decode proper, between the decoder's creation and its end; false when the road
// ends here. No object with a destructor lives in this frame, so that the decoder's
// jump out of it leaves nothing undone.
bool decode(jpeg_decompress_struct& decoder, Failure& failure,
            const std::function<void(jpeg_decompress_struct&)>& set_source, pictures::Fit fit,
            std::vector<std::uint8_t>& rgb, std::size_t& width, std::size_t& height) {
  // The decoder's creation and its source may fail too (out of memory): after the mark.
  if (setjmp(failure.back) != 0) return false;
  jpeg_create_decompress(&decoder);
  set_source(decoder);
  jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  const bool colour = decoder.num_components == 3 && (decoder.jpeg_color_space == JCS_YCbCr ||
                                                      decoder.jpeg_color_space == JCS_RGB);
  const bool grey = decoder.num_components == 1 && decoder.jpeg_color_space == JCS_GRAYSCALE;
  if (!(colour || grey) || !plain_markers(decoder) || !within_limits(decoder)) return false;
  decoder.out_color_space = JCS_RGB;  // grey too: each value thrice
  choose_scale(decoder, fit);
  jpeg_start_decompress(&decoder);
  width = decoder.output_width;
  height = decoder.output_height;
  const std::size_t row_bytes = width * 3;
  rgb.resize(row_bytes * height);
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW row = rgb.data() + row_bytes * decoder.output_scanline;
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  jpeg_finish_decompress(&decoder);
  return true;
}

std::optional<pictures::RgbImage> read(
    const std::function<void(jpeg_decompress_struct&)>& set_source, pictures::Fit fit) {
  jpeg_decompress_struct decoder{};
  Failure failure;
  decoder.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = give_up;
  failure.manager.emit_message = on_message;
  pictures::RgbImage image;
  const bool read_well =
      decode(decoder, failure, set_source, fit, image.rgb, image.width_px, image.height_px);
  // Safe on a decoder whose creation failed: it frees only what was made.
  jpeg_destroy_decompress(&decoder);
  if (!read_well || !pictures::is_valid(image)) return std::nullopt;
  return image;
}

}  // namespace

std::optional<pictures::RgbImage> read_plain_jpeg_file(const char* path, pictures::Fit fit) {
  // Non-blocking, so a FIFO cannot hold the open; only a regular file that starts as a
  // JPEG does is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::array<std::uint8_t, 3> head{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      head != std::array<std::uint8_t, 3>{0xFF, 0xD8, 0xFF}) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  auto image = read([&](jpeg_decompress_struct& decoder) { jpeg_stdio_src(&decoder, file); }, fit);
  std::fclose(file);
  return image;
}

std::optional<pictures::RgbImage> read_plain_jpeg(std::span<const std::uint8_t> bytes,
                                                  pictures::Fit fit) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    return std::nullopt;
  }
  return read(
      [&](jpeg_decompress_struct& decoder) {
        jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
      },
      fit);
}

}  // namespace tival::pic

extern "C" __attribute__((visibility("default"))) const tival::pic::JpegFunctions*
tival_pic_jpeg_functions() {
  static constexpr tival::pic::JpegFunctions functions{&tival::pic::read_plain_jpeg_file,
                                                       &tival::pic::read_plain_jpeg};
  return &functions;
}
