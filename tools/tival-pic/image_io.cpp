#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vips/vips8>

namespace tival::pic {
namespace {

using vips::VError;
using vips::VImage;
using vips::VSource;

// Twice the quarter's 160 x 120 look: the last step, onto the 160 x 100 frame, is ours.
constexpr int shrink_box_w = 320;
constexpr int shrink_box_h = 240;

// The first line of the library's message, without the name of the part that raised it.
std::string reason_of(const VError& error) {
  std::string text = error.what();
  vips_error_clear();
  text = text.substr(0, text.find('\n'));
  if (const auto colon = text.find(": "); colon != std::string::npos && text.starts_with("Vips")) {
    text = text.substr(colon + 2);
  }
  return text.empty() ? "cannot be decoded" : text;
}

void ignore_message(const char*, GLogLevelFlags, const char*, void*) {}

// True for the loaders of the formats tival-pic reads. The library has more that it
// does not block as untrusted, such as a text of numbers read as a matrix.
bool known_loader(std::string_view loader) {
  constexpr std::array<std::string_view, 6> known{
      "pngload", "jpegload", "gifload", "webpload", "tiffload", "heifload"};
  if (const auto underscore = loader.find('_'); underscore != std::string_view::npos) {
    loader = loader.substr(0, underscore);
  }
  return std::find(known.begin(), known.end(), loader) != known.end();
}

pictures::RgbImage to_rgb_image(VImage image) {
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.has_alpha()) {
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}));
  }
  if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  pictures::RgbImage out{
      static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), {}};
  std::size_t size = 0;
  void* pixels = image.write_to_memory(&size);
  if (pixels == nullptr) throw VError("no memory for the decoded image");
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  out.rgb.assign(bytes, bytes + size);
  g_free(pixels);
  if (image.bands() != 3 || !pictures::is_valid(out))
    throw VError("the image has no colour pixels");
  return out;
}

// What the header tells, before anything is decoded.
struct HeaderFacts {
  std::string loader;
  int width_px = 0;
  int height_px = 0;
  bool has_profile = false;
};

// Reads the header alone. Its image is released before the thumbnail reads the same
// source, so two loaders never work on one source at once.
HeaderFacts read_header(const VSource& source) {
  const VImage header = VImage::new_from_source(
      source,
      "",
      VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
  return {header.get_string("vips-loader"),
          header.width(),
          header.height(),
          header.get_typeof(VIPS_META_ICC_NAME) != 0};
}

Decoded decode_source(const VSource& source, pictures::Fit fit, const std::string& name) {
  try {
    // The header alone first: the pixel limit holds before anything is decoded.
    const HeaderFacts header = read_header(source);
    if (!known_loader(header.loader)) {
      return name + ": not an image tival-pic reads (PNG, JPEG, GIF, WebP, TIFF, HEIC, AVIF)";
    }
    const auto pixels = pictures::checked_product(static_cast<std::size_t>(header.width_px),
                                                  static_cast<std::size_t>(header.height_px));
    if (!pixels || *pixels > max_image_pixels) {
      return name + ": the image is " + std::to_string(header.width_px) + " x " +
             std::to_string(header.height_px) +
             " pixels, more than the 100 megapixels tival-pic reads";
    }
    auto* options = VImage::option()
                        ->set("height", shrink_box_h)
                        ->set("size", VIPS_SIZE_DOWN)
                        ->set("fail_on", VIPS_FAIL_ON_ERROR)
                        ->set("option_string", "fail_on=error");
    // An embedded profile is applied and the colours brought to sRGB; an image without
    // one is taken as sRGB already, its values unchanged.
    if (header.has_profile) options->set("export_profile", "srgb");
    if (fit == pictures::Fit::Crop) options->set("crop", VIPS_INTERESTING_CENTRE);
    return to_rgb_image(VImage::thumbnail_source(source, shrink_box_w, options));
  } catch (const VError& error) {
    return name + ": " + reason_of(error);
  }
}

}  // namespace

void start_image_library(const char* program) {
  if (VIPS_INIT(program) != 0) return;
  vips_block_untrusted_set(TRUE);
  vips_cache_set_max(0);
  // One worker: a thumbnail of one image gains no time from more (the decode is
  // sequential), and each worker brings its own buffers.
  vips_concurrency_set(1);
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, ignore_message, nullptr);
}

Decoded decode_image(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                     const std::string& name) {
  if (bytes.empty()) return name + ": the file is empty";
  try {
    return decode_source(VSource::new_from_memory(bytes.data(), bytes.size()), fit, name);
  } catch (const VError& error) {
    return name + ": " + reason_of(error);
  }
}

Decoded decode_image_file(const std::string& path, pictures::Fit fit) {
  // Non-blocking, so a FIFO cannot hold the open; only a regular file is then read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return path + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file");
  }
  if (info.st_size == 0) {
    ::close(fd);
    return path + ": the file is empty";
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Decoded result = [&]() -> Decoded {
    try {
      return decode_source(VSource::new_from_descriptor(fd), fit, path);  // a copy of fd
    } catch (const VError& error) {
      return path + ": " + reason_of(error);
    }
  }();
  ::close(fd);
  return result;
}

std::vector<std::uint8_t> encode_png(const pictures::RgbImage& image) {
  const VImage in = VImage::new_from_memory(const_cast<std::uint8_t*>(image.rgb.data()),
                                            image.rgb.size(),
                                            static_cast<int>(image.width_px),
                                            static_cast<int>(image.height_px),
                                            3,
                                            VIPS_FORMAT_UCHAR);
  VipsBlob* blob = in.pngsave_buffer(VImage::option()->set("compression", 9));
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  std::vector<std::uint8_t> png(data, data + size);
  vips_area_unref(VIPS_AREA(blob));
  return png;
}

}  // namespace tival::pic
