#include "frames.h"

#include <sys/stat.h>

#include <map>
#include <utility>

#include "graphics/picture_file.h"
#include "image_io.h"

namespace tival::pic {
namespace {

// A file by its device and inode, so two names of one file are one; a name that cannot
// be looked up stands for itself (its decoding will say why).
using FileKey = std::pair<std::pair<dev_t, ino_t>, std::string>;

FileKey key_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    return {{info.st_dev, info.st_ino}, {}};
  }
  return {{0, 0}, path};
}

}  // namespace

MadeFiles make_picture_files(const std::vector<std::string>& images, Conversion conversion) {
  std::map<FileKey, graphics::IndexedImage> frames;
  std::vector<const graphics::IndexedImage*> in_order;
  for (const std::string& image : images) {
    const FileKey key = key_of(image);
    auto found = frames.find(key);
    if (found == frames.end()) {
      auto decoded = decode_image_file(image, conversion.fit);
      if (auto* error = std::get_if<std::string>(&decoded)) return std::move(*error);
      found = frames
                  .emplace(
                      key,
                      pictures::to_frame(
                          std::get<pictures::RgbImage>(decoded), conversion.fit, conversion.dither))
                  .first;
    }
    in_order.push_back(&found->second);
  }
  std::vector<std::vector<std::uint8_t>> files;
  for (std::size_t i = 0; i + 1 < in_order.size(); i += 2) {
    files.push_back(graphics::encode_picture_file(*in_order[i], *in_order[i + 1]));
  }
  return files;
}

}  // namespace tival::pic
