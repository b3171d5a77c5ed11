// tival-pic: makes, checks and previews the picture files of the TiVal show.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "check.h"
#include "command_line.h"
#include "files.h"
#include "graphics/image_store.h"
#include "graphics/picture_file.h"
#include "image_io.h"
#include "make_commands.h"
#include "pictures/convert.h"
#include "pictures/demo.h"
#include "platform/posix/posix_files.h"
#include "programs/record_run.h"
#include "text/quote.h"

namespace {

using namespace tival;
using namespace tival::pic;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr std::string_view version = "tival-pic " TIVAL_VERSION;

constexpr std::string_view general_help =
    "Usage: tival-pic COMMAND [OPTION]...\n"
    "Make, check, preview and record picture files for the TiVal show.\n\n"
    "Commands:\n"
    "  make IMG [ALT] -o FILE make a picture file from one image or two (PNG, JPEG, GIF,\n"
    "                         WebP, TIFF, HEIC, AVIF)\n"
    "  set IMG... [-o DIR]    make the four picture files of a show from 4 or 8 images\n"
    "  show FILE -o OUT.png   both frames of a picture file side by side\n"
    "  wall [DIR] -o OUT.png  the wall the show draws from DIR's four picture files\n"
    "  check [DIR | FILE...]  say what keeps the picture files from showing\n"
    "  record [DIR] -o GIF    the show itself, from DIR's picture files, as an animated GIF\n"
    "  demo [DIR]             write the demo set tival.gr0 to tival.gr3\n"
    "  bundle [DIR] -o HTML   the show of DIR's picture files as one web page file\n\n"
    "Run 'tival-pic COMMAND --help' for a command's options.\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

const std::map<std::string, std::string_view, std::less<>> command_help{
    {"make",
     "Usage: tival-pic make BASE [ALT] -o FILE [--fit pad|crop] [--dither "
     "none|ordered|floyd-steinberg] [--force]\n"
     "Turns images into one picture file: BASE is the frame the wall shows, ALT the one\n"
     "that blinks (without ALT, BASE is both). Each is scaled to a 160 x 100 quarter at the\n"
     "screen's 4:3 look (an image of exactly 160 x 100 pixels is taken pixel for pixel),\n"
     "mapped onto the 16 colours and written as a 16,015-byte file. Photos are turned\n"
     "upright by their orientation tag and into sRGB by their colour profile. JPEG photos\n"
     "of up to 200 megapixels are read; see the manual for the other formats' limits.\n"
     "  -o FILE      the picture file to write; - for standard output\n"
     "  --fit MODE   pad (default) keeps the whole image with black around it; crop fills\n"
     "               the quarter and cuts what sticks out\n"
     "  --dither M   floyd-steinberg (default), ordered or none\n"
     "  --force      overwrite FILE if it exists\n"},
    {"set",
     "Usage: tival-pic set IMG1 IMG2 IMG3 IMG4 [-o DIR | --own-show] [--fit pad|crop] "
     "[--dither M] [--force]\n"
     "   or: tival-pic set BASE1 ALT1 BASE2 ALT2 BASE3 ALT3 BASE4 ALT4 [-o DIR] ...\n"
     "Makes the four picture files tival.gr0 to tival.gr3 of a show in DIR (default the\n"
     "current directory): from four images, one a quarter (left to right, top to bottom),\n"
     "each both frames; from eight, a base and an alternate frame a quarter. All or\n"
     "nothing: every image is read before any file is written, and either all four files\n"
     "are in place or none has changed. The options are those of make.\n"
     "  -o DIR       the folder of the show\n"
     "  --own-show   your own show's folder, $XDG_DATA_HOME/tival (~/.local/share/tival),\n"
     "               which tival --own-show, the launcher and the screensaver show\n"
     "  --force      replace picture files that are there already\n"},
    {"show",
     "Usage: tival-pic show FILE -o OUT.png [--scale N] [--force]\n"
     "Writes both frames of the picture file side by side, base left, alternate right, at\n"
     "the screen's look (pixels 1.2 times as tall as wide), N times (1 to 16, default 3).\n"},
    {"wall",
     "Usage: tival-pic wall [DIR] -o OUT.png [--scale N] [--force]\n"
     "Writes the wall that the show draws from the four picture files in DIR (default the\n"
     "current directory), found whatever their letter case, N times (1 to 16, default 2).\n"},
    {"check",
     "Usage: tival-pic check [DIR | FILE...]\n"
     "Reads each file as the show's loader would: what the show plays passes, with any\n"
     "oddity noted; what it refuses fails with the show's own message and why.\n"
     "With no argument, or with a folder, checks the four picture files tival.gr0 to\n"
     "tival.gr3 of that folder, found whatever their letter case, and names a missing one.\n"
     "Exits with status 0 only when the show would play every file.\n"},
    {"record",
     "Usage: tival-pic record [DIR] -o OUT.gif [--blinks N | --seconds S] [--scale K] [--force]\n"
     "Runs the show on the picture files of DIR (default the current directory) without a\n"
     "screen, on a clock that moves only while the show waits, and writes what the screen\n"
     "showed as an animated GIF that loops forever: every frame stays as long as the show\n"
     "kept it, to the hundredth of a second. A key ends the show after N blinks (default\n"
     "20, at most 500) or S seconds of show time (at most 600). Pixels are K wide and\n"
     "1.2 * K tall (K from 1 to 16, default 2). An error the show meets is reported with\n"
     "the file it concerns, and no GIF is written.\n"},
    {"demo",
     "Usage: tival-pic demo [DIR] [--force]\n"
     "Writes the demo set into DIR (default the current directory): an eye that closes, a\n"
     "lamp that lights, a face that winks and a signal that changes. The same bytes on\n"
     "every run.\n"},
    {"bundle",
     "Usage: tival-pic bundle [DIR] -o OUT.html [--web WEBDIR] [--force]\n"
     "Writes one HTML file holding the web page, its script and WebAssembly and the four\n"
     "picture files of DIR (default the current directory): the show plays when the file\n"
     "is opened in a browser, from a disk, with no server and no network. The page's files\n"
     "come from WEBDIR, else from the installed page (../share/tival/web beside this\n"
     "program), else from the build tree's build-web/site. Prints the file's size.\n"},
};

// The picture files of the folder that the show would read, as far as they exist.
std::vector<std::string> picture_files_of(const std::string& directory) {
  std::vector<std::string> paths;
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return paths;
  for (int k = 0; k < 4; ++k) {
    if (const auto found = platform::posix::find_entry(dir_fd, "tival.gr" + std::to_string(k))) {
      paths.push_back(directory + "/" + *found);
    }
  }
  ::close(dir_fd);
  return paths;
}

void write_png(const std::string& path, const pictures::RgbImage& image, bool force) {
  write_file(path, pic::encode_png(image), force);
}

// The judgement of a picture file, or a Failure naming it when the show would not play
// it.
graphics::PictureFileReport playable(const std::string& path, std::array<int, 2> corner,
                                     std::span<std::uint8_t> store = {}) {
  pic::Judgement judgement = pic::judge_picture_file(path, corner, store);
  if (judgement.refusal) throw Failure{*judgement.refusal};
  if (!judgement.report.faults.empty()) {
    throw Failure{shown(path) + ": " + judgement.report.faults.front()};
  }
  return std::move(judgement.report);
}

int run_show(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError{"show needs one picture file"};
  const std::string output = required_output(args);
  const std::size_t scale = scale_of(args, 3);
  refuse_overwriting_inputs(output, args.positional);
  const auto report = playable(args.positional[0], {0, 0});
  if (!report.base || !report.alternate) {
    throw Failure{shown(args.positional[0]) +
                  ": a frame is not in the file; the show would take it from the picture "
                  "file loaded before (see it with tival-pic wall)"};
  }
  task = "draw the frames";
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
  refuse_overwriting_inputs(output, picture_files_of(directory));
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) throw Failure{shown(directory) + ": " + std::strerror(errno)};
  graphics::IndexedImage wall{320, 200, std::vector<std::uint8_t>(320 * 200, 0)};
  std::vector<std::uint8_t> store(graphics::store_bytes, 0);
  for (int k = 0; k < 4; ++k) {
    const std::string name = "tival.gr" + std::to_string(k);
    const auto corner = pic::corner_for(name);
    const auto found = platform::posix::find_entry(dir_fd, name);
    if (!found) {
      ::close(dir_fd);
      throw Failure{shown((std::filesystem::path(directory) / name).string()) +
                    ": missing; the show would stop with \"File not found\""};
    }
    graphics::PictureFileReport report;
    try {
      report = playable((std::filesystem::path(directory) / *found).string(), corner, store);
    } catch (const Failure&) {
      ::close(dir_fd);
      throw;
    }
    const graphics::IndexedImage& base = *report.base;
    for (int y = 0; y < base.height_rows; ++y) {
      for (int x = 0; x < base.width_px; ++x) {
        wall.pixels[static_cast<std::size_t>((corner[1] + y) * 320 + corner[0] + x)] =
            base.at(x, y);
      }
    }
  }
  ::close(dir_fd);
  task = "draw the wall";
  write_png(output, pictures::at_display_aspect(wall, scale), args.force);
  return 0;
}

int run_check(const Arguments& args) {
  const std::vector<std::string> paths =
      args.positional.empty() ? std::vector<std::string>{"."} : args.positional;
  bool all_show = true;
  for (const std::string& path : paths) {
    struct stat info {};
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    all_show = (folder ? pic::check_folder(path, std::cout) : pic::check_file(path, std::cout)) &&
               all_show;
  }
  return all_show ? 0 : exit_failure;
}

int run_record(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"record takes at most one directory"};
  if (args.options.contains("--blinks") && args.options.contains("--seconds")) {
    throw UsageError{"record takes --blinks or --seconds, not both"};
  }
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  // Absolute, as the show runs in DIR; "-" stays standard output.
  const std::string given = required_output(args);
  const std::string output =
      given == pic::standard_output_name ? given : std::filesystem::absolute(given).string();
  const std::size_t scale = scale_of(args, 2);
  platform::record::StopRule rule{bounded_option(args, "--blinks", 20, 500), std::nullopt};
  if (args.options.contains("--seconds")) rule.seconds = bounded_option(args, "--seconds", 1, 600);
  if (!args.force && output != pic::standard_output_name && std::filesystem::exists(output)) {
    throw Failure{shown(output) + ": exists already (use --force to replace it)"};
  }
  refuse_overwriting_inputs(output, picture_files_of(directory));
  task = "record the show";
  // The show finds its files in the current directory.
  if (::chdir(directory.c_str()) != 0) {
    throw Failure{shown(directory) + ": " + std::strerror(errno)};
  }
  auto recorded = programs::record_show(rule, scale);
  if (const auto* error = std::get_if<programs::RecordFailure>(&recorded)) {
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

int run_bundle(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"bundle takes at most one directory"};
  const std::string output = required_output(args);
  const auto web_option = args.options.find("--web");
  const auto web = pic::web_files_folder(
      std::filesystem::read_symlink("/proc/self/exe"),
      web_option == args.options.end() ? std::nullopt : std::optional(web_option->second));
  const std::string html =
      pic::bundle_show(pic::read_web_files(web),
                       pic::read_show_pictures(args.positional.empty() ? "." : args.positional[0]));
  write_file(output,
             {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},  // NOLINT
             args.force);
  // Written to standard output, the page must stay alone there.
  (output == "-" ? std::cerr : std::cout) << shown(output) << ": " << html.size() << " bytes\n";
  return 0;
}

int run_demo(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"demo takes at most one directory"};
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw Failure{shown(directory) + ": " + error.message()};
  const auto scenes = pictures::demo_scenes();
  std::vector<pic::FileToWrite> files(scenes.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    files[k].path = directory + "/tival.gr" + std::to_string(k);
    std::error_code ignored;
    if (!args.force &&
        std::filesystem::exists(std::filesystem::symlink_status(files[k].path, ignored))) {
      throw Failure{shown(files[k].path) + ": exists already (use --force to replace it)"};
    }
    files[k].bytes = graphics::encode_picture_file(scenes[k].base, scenes[k].alternate);
  }
  // All four or none: no half set.
  try {
    pic::write_files_atomically(files, args.force);
  } catch (const pic::FileFailure& failure) {
    throw Failure{failure.what()};
  }
  return 0;
}

int run(const std::vector<std::string>& words) {
  if (words.empty()) throw UsageError{"a command is needed"};
  const std::string& command = words.front();
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << general_help;
    return 0;
  }
  if (command == "--version") {
    std::cout << version << '\n';
    return 0;
  }
  const auto help = command_help.find(command);
  if (help == command_help.end()) throw UsageError{"unknown command " + shown(command)};
  const Arguments args =
      parse({words.begin() + 1, words.end()},
            {"-o", "--fit", "--dither", "--scale", "--blinks", "--seconds", "--web"});
  if (args.help) {
    std::cout << help->second;
    return 0;
  }
  if (args.own_show && command != "set") throw UsageError{"--own-show is an option of set only"};
  task = command == "check" ? "check the files" : command == "demo" ? "write the demo set" : "run";
  if (command == "make") return run_make(args);
  if (command == "set") return run_set(args);
  if (command == "show") return run_show(args);
  if (command == "wall") return run_wall(args);
  if (command == "check") return run_check(args);
  if (command == "record") return run_record(args);
  if (command == "bundle") return run_bundle(args);
  return run_demo(args);
}

}  // namespace

int main(int argc, char** argv) {
  // The image library starts only when a command first reads or writes an image.
  try {
    const int status = run(std::vector<std::string>(argv + 1, argv + argc));
    // What check and the help print is the result: a lost one is a failure.
    if (!std::cout.flush()) throw Failure{"standard output: the text could not be written"};
    return status;
  } catch (const UsageError& error) {
    std::cerr << "tival-pic: " << error.message << "\nTry 'tival-pic --help'.\n";
    return exit_usage;
  } catch (const Failure& failure) {
    std::cerr << "tival-pic: " << failure.message << '\n';
    return exit_failure;
  } catch (const std::bad_alloc&) {
    std::cerr << "tival-pic: not enough memory to " << task << '\n';
    return exit_failure;
  } catch (const std::exception& error) {
    // Out of memory, or an encoder that failed: one line all the same.
    std::cerr << "tival-pic: " << error.what() << '\n';
    return exit_failure;
  } catch (...) {
    std::cerr << "tival-pic: an unexpected failure\n";
    return exit_failure;
  }
}
