/*
 * Builds the one-line messages that say why a picture file or the display cannot be used and what
 * to do next. The hints about a file are put together from the name and folder the caller passes;
 * picture_folder can supply the folder. Where a file's first bytes are given, image_kind is asked
 * before anything else, because a recognised image needs converting, which a remark about its size
 * would not tell.
 */
#include "graphics/load_hint.h"

#include <filesystem>
#include <system_error>

#include "graphics/image_kind.h"
#include "graphics/picture_file.h"
#include "text/quote.h"

namespace tival::graphics {
namespace {

using platform::FileError;

// "tival.gr1 in the folder /home/ann/pictures"; the name alone where no folder is named.
std::string file_in(std::string_view name, std::string_view folder) {
  if (folder.empty()) return text::quoted_name(name);
  return text::quoted_name(name) + " in the folder " + text::quoted_name(folder);
}

// An image where a picture file belongs, whichever report it led to: what it is and the
// command that converts it.
std::string image_not_picture_file(std::string_view kind, std::string_view name,
                                   std::string_view folder) {
  // The converted file is to take the name the image has now, so the line asks for the image to be
  // renamed first; otherwise the output would land on its own source.
  return "tival: " + file_in(name, folder) + " is a " + std::string(kind) +
         " image, not a picture file: give it another name and convert it with tival-pic " +
         "make IMAGE ALTERNATE -o " + text::quoted_name(name) +
         " (the image and the one its quarter blinks to).";
}

constexpr std::string_view make_them =
    "tival-pic check tells what is wrong with the picture files, tival-pic make makes them "
    "from images";

// The wall's first file missing: most likely a folder with no pictures at all, so the
// line names the shows that are there already.
constexpr std::string_view no_pictures_yet =
    " (tival-pic demo writes a demo set; tival /usr/share/tival/demo shows the installed "
    "one, and tival --own-show your own, which tival-pic set --own-show writes into "
    "~/.local/share/tival)";

// Matches the ending in all lower or all upper case; ".Gr0" does not count. The length test comes
// first because size() - 4 would wrap on a shorter name and substr would throw.
bool first_of_the_wall(std::string_view name) {
  return name.size() >= 4 &&
         (name.substr(name.size() - 4) == ".gr0" || name.substr(name.size() - 4) == ".GR0");
}

}  // namespace

// Inserts from the right, so the positions still to come are not shifted: 1234567 becomes 1234,567
// at 4 and then 1,234,567 at 1. The loop stops at three digits or fewer, so 999 stays as it is and
// 100,000 gets no leading comma.
std::string with_thousands(std::size_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The error_code overload reports a failure, such as a current folder that was deleted, without
// throwing a filesystem error, so asking for the folder does not displace the error being
// reported. The words in parentheses then stand in the folder's place.
std::string picture_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("(the current folder)") : folder.string();
}

std::string open_failure_hint(FileError cause, std::string_view name, std::string_view folder) {
  const std::string file = file_in(name, folder);
  switch (cause) {
    case FileError::FileNotFound:
      // For tival.gr0 the sentence goes on with the ways to see a demo; for tival.gr1 it ends
      // after make_them.
      return "tival: there is no " + text::quoted_name(name) + " in the folder " +
             text::quoted_name(folder) +
             "; the show needs tival.gr0, tival.gr1, tival.gr2 and tival.gr3 there: " +
             std::string(make_them) +
             (first_of_the_wall(name) ? std::string(no_pictures_yet) : "") + ".";
    case FileError::IsAFolder:
      return "tival: " + file + " is a folder, not a picture file: move it away and put the " +
             "picture file there (tival-pic make makes one).";
    case FileError::AccessRefused:
      return "tival: " + file + " cannot be read: it is a device or a pipe, or reading it is " +
             "not permitted (chmod a+r " + text::quoted_name(name) + " lets everyone read it).";
    case FileError::SharingViolation:
      return "tival: another program holds " + file +
             " locked: wait for it or end it, then start the show again.";
    case FileError::NoFreeHandle:
      return "tival: " + file + " cannot be opened: too many files are open; close other " +
             "programs and start the show again.";
    case FileError::OutOfMemory:
      return "tival: not enough memory to open " + file +
             ": close other programs and start the show again.";
    case FileError::PathNotFound:
      return "tival: the folder of " + file + " cannot be reached: start the show in the " +
             "folder that holds the picture files.";
    // These five causes share the advice about the disk, in the same words a failed read gets.
    case FileError::ReadFailed:
    case FileError::DriveNotReady:
    case FileError::UnreadableMedium:
    case FileError::NoSuchDrive:
    case FileError::DeviceFailure: return device_failure_hint(name, folder);
  }
  // Reached when cause holds a value outside the enumerators listed above; without it the function
  // would end with no return value.
  return device_failure_hint(name, folder);
}

// Goes from the most telling finding to the least: a known image format, then an empty file, then
// the size alone. An empty file has no signature, so it passes the first test and gets its own
// words. The loader passes the bytes its reads brought as size_bytes, so 107 stands for the 7
// header bytes and 100 of the payload.
std::string not_a_picture_file_hint(std::string_view name, std::string_view folder,
                                    std::span<const std::uint8_t> first_bytes,
                                    std::size_t size_bytes) {
  const std::string file = file_in(name, folder);
  const std::string full_size = with_thousands(picture_file_bytes);
  const std::string_view kind = image_kind(first_bytes);
  if (!kind.empty()) return image_not_picture_file(kind, name, folder);
  if (size_bytes == 0) {
    return "tival: " + file + " is empty, where a picture file has " + full_size +
           " bytes: make it again with tival-pic make, or write the demo set with tival-pic demo.";
  }
  return "tival: " + file + " has " + with_thousands(size_bytes) +
         (size_bytes == 1 ? " byte" : " bytes") + " where a picture file has " + full_size +
         ": it was cut short or is no picture file; tival-pic check tells more, tival-pic make " +
         "makes a new one.";
}

// Serves a file that loaded without a read error and yet gives no drawable frame. An image can get
// that far: a PNG has 0x0A and 0x1A at bytes 5 and 6, which the loader takes for a length of
// 6,666, so a larger one can be read without complaint.
std::string does_not_fit_hint(std::string_view name, std::string_view folder,
                              std::span<const std::uint8_t> first_bytes) {
  const std::string_view kind = image_kind(first_bytes);
  if (!kind.empty()) return image_not_picture_file(kind, name, folder);
  return "tival: a picture of " + file_in(name, folder) +
         " does not fit its quarter of the screen: it is no picture file of the show; " +
         "tival-pic check tells what is wrong, tival-pic make makes a new one.";
}

std::string device_failure_hint(std::string_view name, std::string_view folder) {
  return "tival: " + file_in(name, folder) +
         " could not be read from its disk: check the disk, or copy the picture files to "
         "another one and start the show there.";
}

std::string no_display_hint() {
  return "tival: there is neither a terminal nor a display to show the pictures on: run tival "
         "in a terminal (TERM set, and not dumb), or in a desktop session, where it opens a "
         "window; SDL_VIDEODRIVER=dummy runs it with no screen at all.";
}

}  // namespace tival::graphics
