#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vips/vips8>

#include "graphics/image_kind.h"
#include "graphics/picture_file.h"
#include "text/quote.h"

namespace tival::pic {
namespace {

using vips::VError;
using vips::VImage;
using vips::VOption;
using vips::VSource;

// Twice the quarter's 160 x 120 look: the last step, onto the 160 x 100 frame, is ours.
constexpr int shrink_box_w = 320;
constexpr int shrink_box_h = 240;

bool library_started = false;
bool messages_silenced = true;

void ensure_library() {
  if (!library_started) start_image_library("tival-pic");
}

void ignore_message(const char*, GLogLevelFlags, const char*, void*) {}

GLogWriterOutput ignore_structured(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

// While it lives, standard error goes nowhere: the decoders below the image library
// (for HEIC, AVIF, TIFF) write their own lines there, and what went wrong is said in
// our one line instead.
class QuietStandardError {
 public:
  QuietStandardError() {
    if (!messages_silenced) return;
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && sink >= 0) ::dup2(sink, 2);
    if (sink >= 0) ::close(sink);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// What the first and last bytes of a file tell before any decoder runs.
struct Sniffed {
  std::string_view kind;  // graphics::image_kind's name, empty when none
  bool ends_well = true;  // false: the format's closing marker is missing
  bool picture_file = false;
  bool lossy_webp = false;  // a WebP whose image is one lossy frame
};

bool ends_with_bytes(std::span<const std::uint8_t> tail, std::string_view marker) {
  return tail.size() >= marker.size() &&
         std::equal(marker.begin(),
                    marker.end(),
                    tail.end() - static_cast<std::ptrdiff_t>(marker.size()),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Sniffed sniff(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  using namespace std::string_view_literals;
  Sniffed sniffed{graphics::image_kind(head), true, false};
  if (sniffed.kind == "PNG") {
    sniffed.ends_well = ends_with_bytes(tail, "IEND\xae\x42\x60\x82"sv);
  } else if (sniffed.kind == "JPEG") {
    // A camera may put bytes after the end marker; it is near the end all the same.
    sniffed.ends_well = std::search(tail.begin(),
                                    tail.end(),
                                    "\xff\xd9"sv.begin(),
                                    "\xff\xd9"sv.end(),
                                    [](std::uint8_t b, char a) {
                                      return static_cast<std::uint8_t>(a) == b;
                                    }) != tail.end();
  } else if (sniffed.kind == "GIF") {
    sniffed.ends_well = !tail.empty() && tail.back() == 0x3B;
  }
  sniffed.picture_file =
      sniffed.kind.empty() && head.size() >= 7 && head[0] == graphics::memory_image_id;
  return sniffed;
}

// Reads `size` bytes at `offset` of the file; false when they are not all there.
using ReadAt = std::function<bool(std::size_t offset, std::size_t size, std::uint8_t* out)>;

// Whether a WebP's image is one lossy frame: the first image chunk after the header
// (and after the extended layout's own chunk, a colour profile or alpha) is "VP8 ",
// with no animation before it. A lossless or animated one is decoded whole.
bool webp_is_lossy(const ReadAt& read_at) {
  constexpr std::size_t riff_header = 12;
  constexpr int most_chunks = 16;
  std::size_t at = riff_header;
  for (int chunk = 0; chunk < most_chunks; ++chunk) {
    std::array<std::uint8_t, 8> head{};
    if (!read_at(at, head.size(), head.data())) return false;
    const std::string_view fourcc(reinterpret_cast<const char*>(head.data()), 4);
    if (fourcc == "VP8 ") return true;
    if (fourcc == "VP8L" || fourcc == "ANIM" || fourcc == "ANMF") return false;
    const std::size_t size =
        head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<std::size_t>(head[7]) << 24);
    at += head.size() + size + size % 2;  // chunks are padded to even sizes
  }
  return false;
}

constexpr std::string_view formats_read = "(PNG, JPEG, GIF, WebP, TIFF, HEIC, AVIF)";

// The library's loader for each kind we read.
std::string_view loader_for(std::string_view kind) {
  if (kind == "PNG") return "pngload";
  if (kind == "JPEG") return "jpegload";
  if (kind == "GIF") return "gifload";
  if (kind == "WebP") return "webpload";
  if (kind == "TIFF") return "tiffload";
  if (kind == "HEIF" || kind == "AVIF") return "heifload";
  return {};
}

std::string_view shown_kind(std::string_view kind) { return kind == "HEIF" ? "HEIC" : kind; }

bool mentions(const std::string& text, std::initializer_list<std::string_view> words) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return lower.find(word) != std::string::npos;
  });
}

// The size in the HEIC decoder's words "Image size WxH exceeds ...", as "a picture of
// W x H pixels"; without them, "a picture".
std::string claimed_in(const std::string& text) {
  const std::string_view marker = "Image size ";
  const std::size_t at = text.find(marker);
  std::size_t end = at == std::string::npos ? at : at + marker.size();
  const auto digits = [&] {
    const std::size_t from = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    return text.substr(from, end - from);
  };
  if (end == std::string::npos) return "a picture";
  const std::string width = digits();
  if (width.empty() || end >= text.size() || text[end] != 'x') return "a picture";
  ++end;
  const std::string height = digits();
  return height.empty() ? "a picture" : "a picture of " + width + " x " + height + " pixels";
}

// The library's failure said in our words: out of memory, cut short or damaged.
std::string reason_of(const VError& error, const Sniffed& sniffed) {
  const std::string text = error.what();
  vips_error_clear();
  const std::string image = "the " + std::string(shown_kind(sniffed.kind)) + " image";
  // The HEIC decoder refuses a file any of whose pictures (the image, its thumbnail)
  // claims more than it takes, and calls that a failure to allocate.
  if (mentions(text, {"security limit"})) {
    return image + " holds " + claimed_in(text) + ", more than its decoder reads";
  }
  if (mentions(text,
               {"out of memory",
                "memory allocation",
                "cannot allocate",
                "unable to allocate",
                "memory limit"})) {
    return "not enough memory to decode " + image;
  }
  if (!sniffed.ends_well || mentions(text,
                                     {"premature end",
                                      "truncat",
                                      "end of file",
                                      "bad seek",
                                      "unexpected end",
                                      "short read",
                                      "not enough data"})) {
    return image + " is cut short";
  }
  return image + " is damaged and cannot be read";
}

// True for the loaders of the formats tival-pic reads. The library has more that it
// does not block as untrusted, such as a text of numbers read as a matrix.
bool is_loader(std::string_view loader, std::string_view expected) {
  if (const auto underscore = loader.find('_'); underscore != std::string_view::npos) {
    loader = loader.substr(0, underscore);
  }
  return !expected.empty() && loader == expected;
}

std::size_t limit_for(std::string_view kind) {
  for (const PixelLimit& limit : pixel_limits) {
    if (limit.kind == kind) return limit.max_pixels;
  }
  return 0;
}

std::string megapixels(std::size_t pixels) { return std::to_string(pixels / 1'000'000); }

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
  bool progressive = false;        // a JPEG of several scans
  bool chroma_subsampled = false;  // a JPEG whose colour is stored at a lower resolution
  bool interlaced = false;         // a PNG in seven passes
  std::size_t sample_bytes = 1;
  std::size_t bands = 3;
};

// Reads the header alone. Its image is released before the thumbnail reads the same
// source, so two loaders never work on one source at once.
HeaderFacts read_header(const VSource& source) {
  const VImage header = VImage::new_from_source(
      source,
      "",
      VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
  const auto flag = [&](const char* name) {
    return header.get_typeof(name) != 0 && header.get_int(name) != 0;
  };
  return {header.get_string("vips-loader"),
          header.width(),
          header.height(),
          header.get_typeof(VIPS_META_ICC_NAME) != 0,
          flag("jpeg-multiscan"),
          header.get_typeof("jpeg-chroma-subsample") != 0 &&
              std::string_view(header.get_string("jpeg-chroma-subsample")) != "4:4:4",
          flag("interlaced"),
          static_cast<std::size_t>(vips_format_sizeof(header.format())),
          static_cast<std::size_t>(std::max(1, header.bands()))};
}

// The most pixels of this image that its decoder may see, and what sets that limit
// apart from its format (empty when the format's own limit holds). A decoder that holds
// the whole image is bounded by its bytes: more bands or deeper samples, fewer pixels.
std::pair<std::size_t, std::string> pixel_limit(const HeaderFacts& header, const Sniffed& sniffed) {
  const std::string_view kind = sniffed.kind;
  // A lossless or animated WebP is decoded whole, four bytes a pixel and more.
  if (kind == "WebP" && !sniffed.lossy_webp) {
    return {max_lossless_webp_pixels, "lossless or animated "};
  }
  const std::size_t sample_bytes = header.bands * header.sample_bytes;
  if (kind == "JPEG" && header.progressive) {
    // Samples per pixel, in halves: the first band whole, the others whole or, subsampled,
    // at most half (4:2:2; 4:2:0 takes a quarter). Two bytes a sample.
    const std::size_t bytes_per_pixel =
        header.chroma_subsampled ? 2 + (header.bands - 1) : 2 * header.bands;
    return {max_progressive_jpeg_bytes / bytes_per_pixel, "progressive "};
  }
  if (kind == "PNG" && header.interlaced) {
    return {max_whole_image_bytes / sample_bytes, "interlaced "};
  }
  if (kind == "HEIF" || kind == "AVIF") {
    const std::size_t limit = limit_for(kind) * 3 / sample_bytes;
    return {limit, limit < limit_for(kind) ? "deep-colour " : ""};
  }
  return {limit_for(kind), ""};
}

std::string not_read(const std::string& shown) {
  return shown + ": not an image tival-pic reads " + std::string(formats_read);
}

// Refuses what no decoder should see: an unknown or unread format, a picture file, an
// image over its format's pixel limit. Empty when the image may be decoded.
std::string refusal(const HeaderFacts& header, const Sniffed& sniffed, const std::string& shown) {
  if (!is_loader(header.loader, loader_for(sniffed.kind))) return not_read(shown);
  const auto pixels = pictures::checked_product(static_cast<std::size_t>(header.width_px),
                                                static_cast<std::size_t>(header.height_px));
  const auto [limit, which] = pixel_limit(header, sniffed);
  if (!pixels || *pixels > limit) {
    const std::string kind = which + std::string(shown_kind(sniffed.kind));
    const bool vowel = std::string_view("AEIOUaeiou").find(kind.front()) != std::string_view::npos;
    return shown + ": the image is " + std::to_string(header.width_px) + " x " +
           std::to_string(header.height_px) + " pixels, more than the " + megapixels(limit) +
           " megapixels tival-pic reads of " + (vowel ? "an " : "a ") + kind + " image";
  }
  return {};
}

// The options that bring an image into the shrink box as the fit asks, colours in sRGB.
VOption* box_options(pictures::Fit fit, bool has_profile) {
  auto* options = VImage::option()->set("height", shrink_box_h)->set("size", VIPS_SIZE_DOWN);
  // An embedded profile is applied and the colours brought to sRGB; an image without
  // one is taken as sRGB already, its values unchanged.
  if (has_profile) options->set("export_profile", "srgb");
  if (fit == pictures::Fit::Crop) options->set("crop", VIPS_INTERESTING_CENTRE);
  return options;
}

// A HEIC or AVIF over its pixel limit is read through the thumbnail the file stores (as
// a phone stores one with each photo) when that thumbnail holds what the shrink box
// keeps of the whole image: the result looks the same, and only the thumbnail is decoded.

struct PixelSize {
  std::size_t width_px = 0;
  std::size_t height_px = 0;
};

std::string said(PixelSize size) {
  return std::to_string(size.width_px) + " x " + std::to_string(size.height_px);
}

// What the shrink box keeps of an image of this size, rounded down: the box's side
// along the side the fit is bound by, the other in proportion.
PixelSize kept_by_the_box(PixelSize image, pictures::Fit fit) {
  const std::size_t w = image.width_px;
  const std::size_t h = image.height_px;
  const auto box_w = static_cast<std::size_t>(shrink_box_w);
  const auto box_h = static_cast<std::size_t>(shrink_box_h);
  // Bound by the width when the image is wider than the box (for a crop, narrower).
  const bool wider = box_h * w >= box_w * h;
  if (wider == (fit != pictures::Fit::Crop))
    return {std::min(w, box_w), std::min(h, h * box_w / w)};
  return {std::min(w, w * box_h / h), std::min(h, box_h)};
}

// The thumbnail's size as its header claims it, unsigned: a claim past what an int
// holds comes back from the loader negative.
PixelSize claimed_size(const VImage& image) {
  return {static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
}

// The header of the thumbnail a HEIC or AVIF stores; without one, the loader gives the
// image itself.
VImage stored_thumbnail(const VSource& source) {
  return VImage::new_from_source(source,
                                 "",
                                 VImage::option()
                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                     ->set("fail_on", VIPS_FAIL_ON_ERROR)
                                     ->set("thumbnail", true));
}

// A HEIC or AVIF over its pixel limit: its stored thumbnail, or the refusal, which then
// says why the thumbnail cannot stand in for the image.
Decoded over_limit_heif(const VSource& source, const HeaderFacts& header, pictures::Fit fit,
                        const Sniffed& sniffed, std::string refused) {
  // Past a phone's largest photo no thumbnail is looked for.
  const PixelSize image{static_cast<std::size_t>(header.width_px),
                        static_cast<std::size_t>(header.height_px)};
  const auto pixels = pictures::checked_product(image.width_px, image.height_px);
  if (!pixels || *pixels > max_thumbnailed_pixels) return refused;
  const VImage stored = stored_thumbnail(source);
  const PixelSize thumbnail = claimed_size(stored);
  if (thumbnail.width_px == image.width_px && thumbnail.height_px == image.height_px) {
    return refused + " that stores no thumbnail to read instead";
  }
  const std::string its =
      refused + ", and the thumbnail it stores, " + said(thumbnail) + " pixels, ";
  // The thumbnail is decoded whole: it keeps within the format's limit like any image.
  const auto stored_pixels = pictures::checked_product(thumbnail.width_px, thumbnail.height_px);
  if (!stored_pixels || *stored_pixels > pixel_limit(header, sniffed).first) {
    return its + "is over that limit too";
  }
  const PixelSize needed = kept_by_the_box(image, fit);
  if (thumbnail.width_px < needed.width_px || thumbnail.height_px < needed.height_px) {
    return its + "is smaller than the " + said(needed) + " it would need to read instead";
  }
  return to_rgb_image(stored.thumbnail_image(
      shrink_box_w, box_options(fit, stored.get_typeof(VIPS_META_ICC_NAME) != 0)));
}

Decoded decode_source(const VSource& source, pictures::Fit fit, const std::string& shown,
                      const Sniffed& sniffed) {
  if (sniffed.picture_file) {
    return shown + " is a picture file, not an image: see its frames with tival-pic show " + shown +
           " -o preview.png";
  }
  if (loader_for(sniffed.kind).empty()) return not_read(shown);
  const QuietStandardError quiet;
  try {
    // The header alone first: the pixel limit holds before anything is decoded.
    const HeaderFacts header = read_header(source);
    if (std::string refused = refusal(header, sniffed, shown); !refused.empty()) {
      const bool heif = sniffed.kind == "HEIF" || sniffed.kind == "AVIF";
      if (heif && is_loader(header.loader, loader_for(sniffed.kind))) {
        return over_limit_heif(source, header, fit, sniffed, std::move(refused));
      }
      return refused;
    }
    auto* options = box_options(fit, header.has_profile)
                        ->set("fail_on", VIPS_FAIL_ON_ERROR)
                        ->set("option_string", "fail_on=error");
    return to_rgb_image(VImage::thumbnail_source(source, shrink_box_w, options));
  } catch (const VError& error) {
    return shown + ": " + reason_of(error, sniffed);
  } catch (const std::bad_alloc&) {
    return shown + ": not enough memory to decode the image";
  }
}

}  // namespace

void silence_library_messages(bool silenced) { messages_silenced = silenced; }

void start_image_library(const char* program) {
  if (library_started) return;
  library_started = true;
  // The library's start-up warnings (a missing module) are no concern of our user.
  const QuietStandardError quiet;
  if (VIPS_INIT(program) != 0) return;
  vips_block_untrusted_set(TRUE);
  vips_cache_set_max(0);
  // One worker: a thumbnail of one image gains no time from more (the decode is
  // sequential), and each worker brings its own buffers.
  vips_concurrency_set(1);
  // Every message of the library and of GLib below it is silenced: failures come back
  // as errors and are said in our words.
  g_log_set_default_handler(ignore_message, nullptr);
  for (const char* domain : {"VIPS", "GLib", "GLib-GObject", "GLib-GIO"}) {
    g_log_set_handler(
        domain,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        ignore_message,
        nullptr);
  }
  g_log_set_writer_func(ignore_structured, nullptr, nullptr);
}

Decoded decode_image(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                     const std::string& name) {
  const std::string shown = text::quoted_name(name);
  if (bytes.empty()) return shown + ": the file is empty";
  ensure_library();
  Sniffed sniffed = sniff(bytes.first(std::min<std::size_t>(bytes.size(), 16)),
                          bytes.last(std::min<std::size_t>(bytes.size(), 32)));
  sniffed.lossy_webp =
      sniffed.kind == "WebP" &&
      webp_is_lossy([&](std::size_t offset, std::size_t size, std::uint8_t* out) {
        if (offset > bytes.size() || bytes.size() - offset < size) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, out);
        return true;
      });
  try {
    return decode_source(VSource::new_from_memory(bytes.data(), bytes.size()), fit, shown, sniffed);
  } catch (const VError& error) {
    return shown + ": " + reason_of(error, sniffed);
  }
}

Decoded decode_image_file(const std::string& path, pictures::Fit fit) {
  const std::string shown = text::quoted_name(path);
  // Non-blocking, so a FIFO cannot hold the open; only a regular file is then read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return shown + ": " + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return shown + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file");
  }
  if (info.st_size == 0) {
    ::close(fd);
    return shown + ": the file is empty";
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::array<std::uint8_t, 16> head{};
  std::array<std::uint8_t, 32> tail{};
  const ssize_t head_bytes = ::pread(fd, head.data(), head.size(), 0);
  const off_t tail_at = std::max<off_t>(0, info.st_size - static_cast<off_t>(tail.size()));
  const ssize_t tail_bytes = ::pread(fd, tail.data(), tail.size(), tail_at);
  if (head_bytes < 0 || tail_bytes < 0) {
    const int error_number = errno;
    ::close(fd);
    return shown + ": " + std::strerror(error_number);
  }
  Sniffed sniffed = sniff(std::span(head).first(static_cast<std::size_t>(head_bytes)),
                          std::span(tail).first(static_cast<std::size_t>(tail_bytes)));
  sniffed.lossy_webp =
      sniffed.kind == "WebP" &&
      webp_is_lossy([&](std::size_t offset, std::size_t size, std::uint8_t* out) {
        return offset <= static_cast<std::size_t>(info.st_size) &&
               ::pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
      });
  ensure_library();
  Decoded result = [&]() -> Decoded {
    try {
      return decode_source(VSource::new_from_descriptor(fd), fit, shown, sniffed);  // a copy of fd
    } catch (const VError& error) {
      return shown + ": " + reason_of(error, sniffed);
    }
  }();
  ::close(fd);
  return result;
}

std::vector<std::uint8_t> encode_png(const pictures::RgbImage& image) {
  ensure_library();
  const QuietStandardError quiet;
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
