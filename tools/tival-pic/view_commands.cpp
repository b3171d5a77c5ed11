/*
 * Three commands turn the show's picture files into one output each. Each checks its arguments
 * first, then makes sure the output does not land on an input, and only then does the costly work
 * and writes the result last, so a failure on the way leaves no partial output. Bad usage is
 * thrown as UsageError and other trouble as Failure; the return value is 0 on success. The wall
 * carries one store from file to file, while record changes the working directory of the whole
 * process.
 */
#include "view_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check.h"
#include "files.h"
#include "graphics/image_store.h"
#include "image_io.h"
#include "pictures/convert.h"
#include "pictures/wall.h"
#include "programs/record_run.h"
#include "show_folder.h"

namespace tival::pic {
namespace {

// The picture files of the folder that the show would read, as far as they exist.
std::vector<std::string> picture_files_of(const ShowFolder& folder) {
  // Files that are not found are skipped without an error, so the list can be shorter than
  // show_file_count; run_wall reports a missing file itself, later.
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < show_file_count; ++k) {
    if (auto path = folder.find(k)) paths.push_back(std::move(*path));
  }
  return paths;
}

void write_png(const std::string& path, const pictures::RgbImage& image, bool force) {
  write_file(path, encode_png(image), force);
}

}  // namespace

int run_show(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError{"show needs one picture file"};
  const std::string output = required_output(args);
  const std::size_t scale = scale_of(args, 3);
  refuse_overwriting_inputs(output, args.positional);
  // No store is handed over here, unlike in run_wall, so a frame that relies on an earlier file
  // stays empty and is refused below.
  const auto report = playable(args.positional[0], {0, 0});
  if (!report.base || !report.alternate) {
    throw Failure{shown(args.positional[0]) +
                  ": a frame is not in the file; the show would take it from the picture "
                  "file loaded before (see it with tival-pic wall)"};
  }
  write_png(output,
            pictures::beside(pictures::at_display_aspect(*report.base, scale),
                             pictures::at_display_aspect(*report.alternate, scale)),
            args.force);
  return 0;
}

// The wall as the show builds it: every file loaded into the same store from its first
// byte, its base frame drawn at its quarter.
int run_wall(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"wall takes at most one directory"};
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  const std::string output = required_output(args);
  const std::size_t scale = scale_of(args, 2);
  const ShowFolder folder(directory);
  if (!folder.is_open())
    throw Failure{shown(directory) + ": " + std::strerror(folder.open_errno())};
  refuse_overwriting_inputs(output, picture_files_of(folder));
  graphics::IndexedImage wall = pictures::black_screen();
  // Lives outside the loop on purpose: what one file loads stays there for the next, so the order
  // of k matters.
  std::vector<std::uint8_t> store(graphics::store_bytes, 0);
  for (std::size_t k = 0; k < show_file_count; ++k) {
    const auto path = folder.find(k);
    if (!path) {
      throw Failure{shown(folder.asked_path(k)) +
                    ": missing; the show would stop with \"File not found\""};
    }
    // The corner comes from the show's own name for file k, not from the path found on disk.
    const auto corner = corner_for(show_file_name(k));
    const auto report = playable(*path, corner, store);
    pictures::draw_onto(wall, *report.base, corner[0], corner[1]);
  }
  write_png(output, pictures::at_display_aspect(wall, scale), args.force);
  return 0;
}

int run_record(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"record takes at most one directory"};
  if (args.options.contains("--blinks") && args.options.contains("--seconds")) {
    throw UsageError{"record takes --blinks or --seconds, not both"};
  }
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  // Absolute, as the show runs in DIR; "-" stays standard output.
  const std::string given = required_output(args);
  // Must be settled before the chdir below: with DIR "pics", a relative "out.gif" would otherwise
  // end up as pics/out.gif.
  const std::string output =
      given == standard_output_name ? given : std::filesystem::absolute(given).string();
  const std::size_t scale = scale_of(args, 2);
  platform::record::StopRule rule{bounded_option(args, "--blinks", 20, 500), std::nullopt};
  // Without --seconds this stays nullopt, and the blink count alone is set.
  if (args.options.contains("--seconds")) rule.seconds = bounded_option(args, "--seconds", 1, 600);
  // Asked before the recording runs, so that an existing file does not cost a whole run first.
  if (!args.force && output != standard_output_name && std::filesystem::exists(output)) {
    throw Failure{shown(output) + ": exists already (use --force to replace it)"};
  }
  // A relative directory only resolves correctly before the chdir, so the folder is looked up
  // here.
  refuse_overwriting_inputs(output, picture_files_of(ShowFolder(directory)));
  // The show finds its files in the current directory.
  if (::chdir(directory.c_str()) != 0) {
    throw Failure{shown(directory) + ": " + std::strerror(errno)};
  }
  auto recorded = programs::record_show(rule, scale);
  if (const auto* error = std::get_if<programs::RecordFailure>(&recorded)) {
    // The failure names its file as seen from inside DIR, so DIR is put back in front: "pics" and
    // "./a" give "pics/a", and "." and "a" give "a".
    const std::filesystem::path where =
        error->file.empty() ? std::filesystem::path(directory)
                            : (std::filesystem::path(directory) / error->file).lexically_normal();
    // The show's own words on what to do follow its message, on the same line.
    throw Failure{shown(where.string()) + ": " + error->message +
                  (error->hint.empty() ? "" : "; " + error->hint)};
  }
  write_file(output, std::get<programs::Recording>(recorded).gif, args.force);
  return 0;
}

}  // namespace tival::pic
