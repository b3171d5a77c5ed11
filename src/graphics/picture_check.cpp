/*
 * Predicts what the show would do with a picture file without drawing it: check_picture_file
 * repeats the loader's length arithmetic on bytes in memory, lays the payload over a store and has
 * check_frame judge both frames there. Faults are findings that would stop the show, notes are
 * oddities it would live with. A fault in the file itself returns before the store is touched,
 * while a fault in one frame does not keep the other from being judged. The limits used here must
 * stay in step with the loader and the drawing.
 */
#include "graphics/picture_check.h"

#include <algorithm>

#include "graphics/image_record.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "services/errors.h"

namespace tival::graphics {
namespace {

std::string frame_name(int column) { return column == 1 ? "base frame" : "alternate frame"; }

// The show's own words for the error it would raise, and why.
std::string stops_with(services::Error error, const std::string& why) {
  return "the show would stop with \"" +
         std::string(services::message_for_key(static_cast<std::uint16_t>(error))) + "\": " + why;
}

// Judges one frame of the store as the drawing would, at the quarter's corner. The
// bytes the payload does not give come from the store as it was before the load: known
// when `store_known` (the wall, which draws base frames only), else whatever the picture
// file loaded before left, which differs from blink to blink.
void check_frame(std::span<const std::uint8_t> store, std::size_t payload_bytes, bool store_known,
                 int column, int x, int y, PictureFileReport& report) {
  using services::Error;
  // 0 for the base frame, 2 * 4002 = 8,004 for the alternate one.
  const std::size_t offset = StoreElement{1, static_cast<std::size_t>(column)}.byte_offset();
  const std::string name = frame_name(column);
  // The four header bytes must lie within the payload, which takes 4 bytes for the base frame and
  // 8,008 for the alternate one.
  const bool header_in_file = payload_bytes >= offset + record_header_bytes;
  if (!header_in_file && !(store_known && column == 1)) {
    report.notes.push_back("the " + name + " is not in the file (the payload ends at byte " +
                           std::to_string(payload_bytes) +
                           "): the show draws what the picture file loaded before left there");
    return;
  }
  const RecordHeader header = read_record_header(store.subspan(offset));
  const int w = header.width_px;
  const int h = header.height_rows;
  const std::string from = header_in_file ? "" : " (left by the picture file loaded before)";
  const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
  // Tested ahead of the range check, which would catch this width too but report
  // IllegalFunctionCall instead of Overflow.
  if (w == -32768) {
    report.faults.push_back(stops_with(
        Error::Overflow, "the " + name + from + " has the width -32768, which overflows"));
    return;
  }
  if (w < 1 || h < 1) {
    report.faults.push_back(
        stops_with(Error::IllegalFunctionCall,
                   "the " + name + from + " is " + size + ": width and height must be at least 1"));
    return;
  }
  // The last pixel of the screen is (319, 199). At x = 160 a width of 160 ends on 319 and fits,
  // while 161 ends on 320 and does not.
  if (x + w - 1 > 319 || y + h - 1 > 199) {
    report.faults.push_back(stops_with(Error::IllegalFunctionCall,
                                       "the " + name + from + " is " + size +
                                           " and does not fit its quarter at (" +
                                           std::to_string(x) + ", " + std::to_string(y) + ")"));
    return;
  }
  // Width and height are positive by now, as record_bytes requires. A 160 x 100 frame takes 4 + 4
  // * 100 * 20 = 8,004 bytes, so the alternate one ends exactly at 16,008. At 168 x 100 it takes
  // 8,404 and would run past the end; the test below keeps the later subspan in range.
  const std::size_t needed = record_bytes(w, h);
  if (offset + needed > store.size()) {
    report.faults.push_back(stops_with(Error::IllegalFunctionCall,
                                       "the " + name + from + " needs " + std::to_string(needed) +
                                           " bytes, more than the picture store holds after byte " +
                                           std::to_string(offset)));
    return;
  }
  // After the early return above this can only be the base frame over a known store.
  if (!header_in_file) {
    report.notes.push_back("the " + name + " is not in the file: the show draws the " + size +
                           " that the picture file loaded before left there");
  } else if (offset + needed > payload_bytes) {
    report.notes.push_back("the " + name + " needs " + std::to_string(needed) +
                           " bytes but the payload gives only " +
                           std::to_string(payload_bytes > offset ? payload_bytes - offset : 0) +
                           "; the rest comes from the picture loaded before it");
  }
  // Limited to a header from the file, since the size of a frame left from before says nothing
  // about this one.
  if (header_in_file && (w != frame_width_px || h != frame_height_rows)) {
    report.notes.push_back("the " + name + " is " + size +
                           ", not 160 x 100: it will not fill its quarter");
  }
  // Reached by frames without a fault, even where part of the picture came from the earlier store.
  auto image = decode_image_record(store.subspan(offset, needed));
  (column == 1 ? report.base : report.alternate) = std::move(image);
}

}  // namespace

// To follow what each load leaves behind, pass the same store of exactly store_bytes for one file
// after another; it is written to. A span of another size, an empty one included, is replaced by a
// zeroed store of the call's own. Both frames are judged with their corner at x and y.
PictureFileReport check_picture_file(std::span<const std::uint8_t> file, int x, int y,
                                     std::span<std::uint8_t> store) {
  using services::Error;
  PictureFileReport report;
  if (file.size() < memory_image_header_bytes) {
    report.faults.push_back(stops_with(
        Error::BadFileMode,
        "the file has " + std::to_string(file.size()) + " bytes, fewer than the 7 of its header"));
    return report;
  }
  if (file[0] != memory_image_id) {
    report.notes.push_back("the first byte is not 0xFD; the show does not look at it");
  }
  // The loader reads the declared length, cut to the store's size, and nothing after it.
  const std::size_t length = static_cast<std::size_t>(file[5] | (file[6] << 8));
  // A declared length of 20,000 is cut to 16,008, so a file that holds 16,008 payload bytes gets
  // the note below and no fault.
  const std::size_t read = std::min(length, store_bytes);
  // Cannot wrap, because files shorter than the header have returned above.
  const std::size_t present = file.size() - memory_image_header_bytes;
  if (present < read) {
    std::string why =
        "the file is cut short: the header declares " + std::to_string(length) + " payload bytes";
    if (read < length) why += ", of which the show reads " + std::to_string(read);
    report.faults.push_back(stops_with(
        Error::BadFileMode, why + ", but the file holds only " + std::to_string(present)));
    return report;
  }
  if (length > store_bytes) {
    report.notes.push_back("the header declares " + std::to_string(length) +
                           " payload bytes; the show reads the first " +
                           std::to_string(store_bytes) + ", what the picture store holds");
  } else if (present > length) {
    report.notes.push_back(std::to_string(present - length) +
                           " bytes after the payload are ignored");
  }
  // The store as the load leaves it: over the one given, or over zero bytes.
  std::vector<std::uint8_t> own_store;
  const bool store_known = store.size() == store_bytes;
  if (!store_known) {
    // own_store is declared outside this block because store views it until the function returns.
    own_store.assign(store_bytes, 0);
    store = own_store;
  }
  // Bytes beyond read keep their old values, which is how a short payload lets the earlier picture
  // show through. The offset in the header is not consulted: the copy starts at the store's first
  // byte.
  std::copy_n(file.begin() + memory_image_header_bytes, read, store.begin());
  check_frame(store, read, store_known, 1, x, y, report);
  check_frame(store, read, store_known, 2, x, y, report);
  return report;
}

}  // namespace tival::graphics
