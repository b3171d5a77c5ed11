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
#include "files.h"
#include "graphics/image_store.h"
#include "graphics/picture_file.h"
#include "image_io.h"
#include "pictures/convert.h"
#include "pictures/demo.h"
#include "platform/posix/posix_files.h"
#include "programs/record_run.h"

namespace {

using namespace tival;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr std::string_view version = "tival-pic " TIVAL_VERSION;
// The most a picture file can hold: the 7-byte header and a payload of 65,535 bytes.
constexpr std::size_t max_picture_file_bytes = 7 + 65'535;

constexpr std::string_view general_help =
    "Usage: tival-pic COMMAND [OPTION]...\n"
    "Make, check, preview and record picture files for the TiVal show.\n\n"
    "Commands:\n"
    "  make BASE ALT -o FILE  make a picture file from two images (PNG, JPEG, GIF, WebP,\n"
    "                         TIFF, HEIC, AVIF)\n"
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
     "Usage: tival-pic make BASE ALT -o FILE [--fit pad|crop] [--dither "
     "none|ordered|floyd-steinberg] [--force]\n"
     "Turns two images into one picture file: BASE is the frame the wall shows, ALT the one\n"
     "that blinks. Each is scaled to a 160 x 100 quarter at the screen's 4:3 look (an image\n"
     "of exactly 160 x 100 pixels is taken pixel for pixel), mapped onto the 16 colours and\n"
     "written as a 16,015-byte file. Photos are turned upright by their orientation tag and\n"
     "into sRGB by their colour profile; images over 100 megapixels are refused.\n"
     "  -o FILE      the picture file to write\n"
     "  --fit MODE   pad (default) keeps the whole image with black around it; crop fills\n"
     "               the quarter and cuts what sticks out\n"
     "  --dither M   floyd-steinberg (default), ordered or none\n"
     "  --force      overwrite FILE if it exists\n"},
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
     "Reads each file as the show would and says in plain words what is wrong with it.\n"
     "With no argument, or with a folder, checks the four picture files tival.gr0 to\n"
     "tival.gr3 of that folder, found whatever their letter case, and names a missing one.\n"
     "Exits with status 0 only when every file would show.\n"},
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

struct UsageError {
  std::string message;
};
struct Failure {
  std::string message;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool force = false;
  bool help = false;
};

Arguments parse(const std::vector<std::string>& words, const std::vector<std::string>& valued) {
  Arguments args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      args.help = true;
    } else if (word == "--force" || word == "-f") {
      args.force = true;
    } else if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
      if (i + 1 >= words.size()) throw UsageError{word + " needs a value"};
      args.options[word] = words[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      const auto eq = word.find('=');
      if (eq != std::string::npos &&
          std::find(valued.begin(), valued.end(), word.substr(0, eq)) != valued.end()) {
        args.options[word.substr(0, eq)] = word.substr(eq + 1);
      } else {
        throw UsageError{"unknown option " + word};
      }
    } else {
      args.positional.push_back(word);
    }
  }
  return args;
}

std::string required_output(const Arguments& args) {
  const auto found = args.options.find("-o");
  if (found == args.options.end()) throw UsageError{"-o FILE is required"};
  return found->second;
}

int bounded_option(const Arguments& args, const std::string& name, int fallback, int most) {
  const auto found = args.options.find(name);
  if (found == args.options.end()) return fallback;
  try {
    std::size_t used = 0;
    const int value = std::stoi(found->second, &used);
    if (used == found->second.size() && value >= 1 && value <= most) return value;
  } catch (const std::logic_error&) {
  }
  throw UsageError{name + " must be a whole number from 1 to " + std::to_string(most)};
}

std::size_t scale_of(const Arguments& args, int fallback) {
  return static_cast<std::size_t>(bounded_option(args, "--scale", fallback, 16));
}

// A picture file's bytes, up to the most one can hold.
pic::LimitedRead read_picture_file(const std::string& path) {
  try {
    return pic::read_regular_file(path, max_picture_file_bytes);
  } catch (const pic::FileFailure& failure) {
    throw Failure{failure.what()};
  }
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes, bool force) {
  try {
    pic::write_file_atomically(path, bytes, force);
  } catch (const pic::FileFailure& failure) {
    throw Failure{failure.what()};
  }
}

// Refuses an output that is one of the inputs, so that --force cannot replace a
// picture or image with what was made from it.
void refuse_overwriting_inputs(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      std::string message = output;
      message.append(": is the input ").append(input).append("; not written");
      throw Failure{message};
    }
  }
}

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

int run_make(const Arguments& args) {
  if (args.positional.size() != 2) throw UsageError{"make needs BASE and ALT images"};
  const std::string output = required_output(args);
  const std::string fit_name = args.options.contains("--fit") ? args.options.at("--fit") : "pad";
  const std::string dither_name =
      args.options.contains("--dither") ? args.options.at("--dither") : "floyd-steinberg";
  pictures::Fit fit = pictures::Fit::Pad;
  if (fit_name == "crop") {
    fit = pictures::Fit::Crop;
  } else if (fit_name != "pad") {
    throw UsageError{"--fit must be pad or crop"};
  }
  pictures::Dither dither = pictures::Dither::FloydSteinberg;
  if (dither_name == "none") {
    dither = pictures::Dither::None;
  } else if (dither_name == "ordered") {
    dither = pictures::Dither::Ordered;
  } else if (dither_name != "floyd-steinberg") {
    throw UsageError{"--dither must be none, ordered or floyd-steinberg"};
  }
  refuse_overwriting_inputs(output, args.positional);
  std::array<graphics::IndexedImage, 2> frames;
  for (std::size_t i = 0; i < 2; ++i) {
    auto decoded = pic::decode_image_file(args.positional[i], fit);
    if (const auto* error = std::get_if<std::string>(&decoded)) throw Failure{*error};
    frames[i] = pictures::to_frame(std::get<pictures::RgbImage>(decoded), fit, dither);
  }
  write_file(output, graphics::encode_picture_file(frames[0], frames[1]), args.force);
  return 0;
}

// The report on a picture file for the quarter with corner (x, y). A file longer than
// any picture file is checked on its first bytes; the show reads no more of it.
graphics::PictureFileReport checked(const std::string& path, int x = 160, int y = 100) {
  const pic::LimitedRead read = read_picture_file(path);
  auto report = graphics::check_picture_file(read.bytes, x, y);
  if (read.longer) {
    std::erase_if(report.notes, [](const std::string& note) {
      return note.ends_with("after the payload are ignored");
    });
    report.notes.push_back(
        "the file is longer than the " + std::to_string(max_picture_file_bytes) +
        " bytes a picture file can hold; the show reads only its header and payload");
  }
  return report;
}

// The corner of the quarter a file is for, by its extension .gr0 to .gr3 in any letter
// case; any other file is checked against the bottom-right quarter, where a frame has
// the least room.
std::array<int, 2> corner_for(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  constexpr std::array<std::array<int, 2>, 4> corners{{{0, 0}, {160, 0}, {0, 100}, {160, 100}}};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    if (name.ends_with(".gr" + std::to_string(k))) return corners[k];
  }
  return corners[3];
}

int run_show(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError{"show needs one picture file"};
  const std::string output = required_output(args);
  const std::size_t scale = scale_of(args, 3);
  refuse_overwriting_inputs(output, args.positional);
  const auto report = checked(args.positional[0], 0, 0);
  if (!report.base || !report.alternate) {
    throw Failure{args.positional[0] + ": " +
                  (report.faults.empty() ? "no frames" : report.faults.front())};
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
  refuse_overwriting_inputs(output, picture_files_of(directory));
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) throw Failure{directory + ": " + std::strerror(errno)};
  graphics::IndexedImage wall{320, 200, std::vector<std::uint8_t>(320 * 200, 0)};
  std::vector<std::uint8_t> store(graphics::store_bytes, 0);
  for (int k = 0; k < 4; ++k) {
    const std::string name = "tival.gr" + std::to_string(k);
    const auto corner = corner_for(name);
    const auto found = platform::posix::find_entry(dir_fd, name);
    if (!found) {
      ::close(dir_fd);
      std::string message = directory;
      message.append("/").append(name).append(": not found; the show would stop here");
      throw Failure{message};
    }
    const std::string path = directory + "/" + *found;
    const auto bytes = read_picture_file(path).bytes;
    const auto report = graphics::check_picture_file(bytes, corner[0], corner[1]);
    if (!report.faults.empty()) {
      ::close(dir_fd);
      throw Failure{path + ": " + report.faults.front()};
    }
    const std::size_t length = static_cast<std::size_t>(bytes[5] | (bytes[6] << 8));
    std::copy_n(bytes.begin() + 7, std::min(length, store.size()), store.begin());
    const auto base = graphics::decode_image_record(store);
    if (!base) {
      ::close(dir_fd);
      throw Failure{path + ": the base frame cannot be read"};
    }
    for (int y = 0; y < base->height_rows; ++y) {
      for (int x = 0; x < base->width_px; ++x) {
        wall.pixels[static_cast<std::size_t>((corner[1] + y) * 320 + corner[0] + x)] =
            base->at(x, y);
      }
    }
  }
  ::close(dir_fd);
  write_png(output, pictures::at_display_aspect(wall, scale), args.force);
  return 0;
}

// Checks one file for the quarter with the corner; true when it would show.
bool check_one(const std::string& path, std::array<int, 2> corner) {
  graphics::PictureFileReport report;
  try {
    report = checked(path, corner[0], corner[1]);
  } catch (const Failure& failure) {
    std::cout << failure.message << '\n';
    return false;
  }
  if (report.faults.empty()) std::cout << path << ": shows\n";
  for (const auto& fault : report.faults) std::cout << path << ": " << fault << '\n';
  for (const auto& note : report.notes) std::cout << path << ": note: " << note << '\n';
  return report.faults.empty();
}

// The four picture files of the folder, found as the show finds them.
bool check_folder(const std::string& directory) {
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    std::cout << directory << ": " << std::strerror(errno) << '\n';
    return false;
  }
  bool all_show = true;
  for (int k = 0; k < 4; ++k) {
    const std::string name = "tival.gr" + std::to_string(k);
    const auto found = platform::posix::find_entry(dir_fd, name);
    if (!found) {
      std::cout << (std::filesystem::path(directory) / name).string()
                << ": missing; the show would stop with \"File not found\"\n";
      all_show = false;
      continue;
    }
    all_show = check_one((std::filesystem::path(directory) / *found).string(), corner_for(name)) &&
               all_show;
  }
  ::close(dir_fd);
  return all_show;
}

int run_check(const Arguments& args) {
  const std::vector<std::string> paths =
      args.positional.empty() ? std::vector<std::string>{"."} : args.positional;
  bool all_show = true;
  for (const std::string& path : paths) {
    struct stat info {};
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    all_show = (folder ? check_folder(path) : check_one(path, corner_for(path))) && all_show;
  }
  return all_show ? 0 : exit_failure;
}

int run_record(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"record takes at most one directory"};
  if (args.options.contains("--blinks") && args.options.contains("--seconds")) {
    throw UsageError{"record takes --blinks or --seconds, not both"};
  }
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  const std::string output = std::filesystem::absolute(required_output(args)).string();
  const std::size_t scale = scale_of(args, 2);
  platform::record::StopRule rule{bounded_option(args, "--blinks", 20, 500), std::nullopt};
  if (args.options.contains("--seconds")) rule.seconds = bounded_option(args, "--seconds", 1, 600);
  if (!args.force && std::filesystem::exists(output)) {
    throw Failure{output + ": exists already (use --force to replace it)"};
  }
  refuse_overwriting_inputs(output, picture_files_of(directory));
  // The show finds its files in the current directory.
  if (::chdir(directory.c_str()) != 0) throw Failure{directory + ": " + std::strerror(errno)};
  auto recorded = programs::record_show(rule, scale);
  if (const auto* error = std::get_if<programs::RecordFailure>(&recorded)) {
    const std::filesystem::path where =
        error->file.empty() ? std::filesystem::path(directory)
                            : (std::filesystem::path(directory) / error->file).lexically_normal();
    throw Failure{where.string() + ": " + error->message};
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
  std::cout << output << ": " << html.size() << " bytes\n";
  return 0;
}

int run_demo(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"demo takes at most one directory"};
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw Failure{directory + ": " + error.message()};
  const auto scenes = pictures::demo_scenes();
  std::array<std::string, 4> paths;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    paths[k] = directory + "/tival.gr" + std::to_string(k);
    if (!args.force && std::filesystem::exists(paths[k])) {
      throw Failure{paths[k] + ": exists already (use --force to replace it)"};
    }
  }
  // A failure part way leaves none of the files this run added: no half set.
  std::vector<std::string> added;
  try {
    for (std::size_t k = 0; k < paths.size(); ++k) {
      const bool existed = std::filesystem::exists(paths[k]);
      write_file(
          paths[k], graphics::encode_picture_file(scenes[k].base, scenes[k].alternate), args.force);
      if (!existed) added.push_back(paths[k]);
    }
  } catch (const Failure&) {
    for (const std::string& path : added) ::unlink(path.c_str());
    throw;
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
  if (help == command_help.end()) throw UsageError{"unknown command " + command};
  const Arguments args =
      parse({words.begin() + 1, words.end()},
            {"-o", "--fit", "--dither", "--scale", "--blinks", "--seconds", "--web"});
  if (args.help) {
    std::cout << help->second;
    return 0;
  }
  if (command == "make") return run_make(args);
  if (command == "show") return run_show(args);
  if (command == "wall") return run_wall(args);
  if (command == "check") return run_check(args);
  if (command == "record") return run_record(args);
  if (command == "bundle") return run_bundle(args);
  return run_demo(args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    pic::start_image_library(argv[0]);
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
  } catch (const std::exception& error) {
    // Out of memory, or an encoder that failed: one line all the same.
    std::cerr << "tival-pic: " << error.what() << '\n';
    return exit_failure;
  } catch (...) {
    std::cerr << "tival-pic: an unexpected failure\n";
    return exit_failure;
  }
}
