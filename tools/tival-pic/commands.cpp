/*
 * Finds the command named by the first word in one constant table and runs it with the remaining
 * words parsed. The same rows supply the list in the general help and the text of a command's own
 * --help, so dispatch and help cannot name different commands. run_words settles the program's own
 * options first, then looks up the name, parses, answers --help and only then calls the row's
 * function through run_command. Errors leave as UsageError or Failure; otherwise the exit status
 * is what the row's function returns.
 */
#include "commands.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <new>

#include "bundle.h"
#include "check.h"
#include "make_commands.h"
#include "view_commands.h"

namespace tival::pic {
namespace {

// The two literals are joined at compile time, so the build has to define TIVAL_VERSION as a
// quoted string; a bare number would not compile.
constexpr std::string_view version = "tival-pic " TIVAL_VERSION;

// Ends right after the "Commands:" line because general_help appends the table's rows straight
// onto it.
constexpr std::string_view help_start =
    "Usage: tival-pic COMMAND [OPTION]...\n"
    "Make, check, preview and record picture files for the TiVal show.\n\n"
    "Commands:\n";
// Begins with a newline, which makes the blank line between the last row and the closing text.
constexpr std::string_view help_end =
    "\nA command that writes files prints nothing when it succeeds; its exit status says\n"
    "so (0). Run 'tival-pic COMMAND --help' for a command's options.\n"
    "  --help     show this help\n"
    "  --version  show the version\n";
// The column at which the summaries of the list start.
constexpr std::size_t summary_column = 25;

// clang-format off
constexpr std::array<Command, 8> command_table{{
    {"make",
     "IMG [ALT] -o FILE",
     "make a picture file from one image or two (PNG, JPEG, GIF,\n"
     "WebP, TIFF, HEIC, AVIF)",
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
     "  --force      overwrite FILE if it exists\n",
     "make the picture file",
     run_make},
    {"set",
     "IMG... [-o DIR]",
     "make the four picture files of a show from 4 or 8 images",
     "Usage: tival-pic set IMG1 IMG2 IMG3 IMG4 [-o DIR | --own-show] [--fit pad|crop] "
     "[--dither M] [--force]\n"
     "   or: tival-pic set BASE1 ALT1 BASE2 ALT2 BASE3 ALT3 BASE4 ALT4 [-o DIR] ...\n"
     "   or: tival-pic set [-o DIR]\n"
     "Makes the four picture files tival.gr0 to tival.gr3 of a show in DIR (default the\n"
     "current directory): from four images, one a quarter (left to right, top to bottom),\n"
     "each both frames; from eight, a base and an alternate frame a quarter. All or\n"
     "nothing: every image is read before any file is written, and either all four files\n"
     "are in place or none has changed, whatever ends the run. With no image, puts right a\n"
     "set whose writing was ended midway (by SIGKILL or a power cut; check names it).\n"
     "The options are those of make.\n"
     "  -o DIR       the folder of the show\n"
     "  --own-show   your own show's folder, $XDG_DATA_HOME/tival (~/.local/share/tival),\n"
     "               which tival --own-show, the launcher and the screensaver show\n"
     "  --force      replace picture files that are there already\n",
     "make the picture files",
     run_set},
    {"show",
     "FILE -o OUT.png",
     "both frames of a picture file side by side",
     "Usage: tival-pic show FILE -o OUT.png [--scale N] [--force]\n"
     "Writes both frames of the picture file side by side, base left, alternate right, at\n"
     "the screen's look (pixels 1.2 times as tall as wide), N times (1 to 16, default 3).\n",
     "draw the frames",
     run_show},
    {"wall",
     "[DIR] -o OUT.png",
     "the wall the show draws from DIR's four picture files",
     "Usage: tival-pic wall [DIR] -o OUT.png [--scale N] [--force]\n"
     "Writes the wall that the show draws from the four picture files in DIR (default the\n"
     "current directory), found whatever their letter case, N times (1 to 16, default 2).\n",
     "draw the wall",
     run_wall},
    {"check",
     "[DIR | FILE...]",
     "say what keeps the picture files from showing",
     "Usage: tival-pic check [DIR | FILE...]\n"
     "Reads each file as the show's loader would: what the show plays passes, with any\n"
     "oddity noted; what it refuses fails with the show's own message and why.\n"
     "With no argument, or with a folder, checks the four picture files tival.gr0 to\n"
     "tival.gr3 of that folder, found whatever their letter case, and names a missing one.\n"
     "Exits with status 0 only when the show would play every file.\n",
     "check the files",
     run_check},
    {"record",
     "[DIR] -o GIF",
     "the show itself, from DIR's picture files, as an animated GIF",
     "Usage: tival-pic record [DIR] -o OUT.gif [--blinks N | --seconds S] [--scale K] [--force]\n"
     "Runs the show on the picture files of DIR (default the current directory) without a\n"
     "screen, on a clock that moves only while the show waits, and writes what the screen\n"
     "showed as an animated GIF that loops forever: every frame stays as long as the show\n"
     "kept it, to the hundredth of a second. A key ends the show after N blinks (default\n"
     "20, at most 500) or S seconds of show time (at most 600). Pixels are K wide and\n"
     "1.2 * K tall (K from 1 to 16, default 2). An error the show meets is reported with\n"
     "the file it concerns, and no GIF is written.\n",
     "record the show",
     run_record},
    {"demo",
     "[DIR]",
     "write the demo set tival.gr0 to tival.gr3",
     "Usage: tival-pic demo [DIR] [--force]\n"
     "Writes the demo set into DIR (default the current directory): an eye that closes, a\n"
     "lamp that lights, a face that winks and a signal that changes. The same bytes on\n"
     "every run.\n",
     "write the demo set",
     run_demo},
    {"bundle",
     "[DIR] -o HTML",
     "the show of DIR's picture files as one web page file",
     "Usage: tival-pic bundle [DIR] -o OUT.html [--web WEBDIR] [--force]\n"
     "Writes one HTML file holding the web page, its script and WebAssembly and the four\n"
     "picture files of DIR (default the current directory): the show plays when the file\n"
     "is opened in a browser, from a disk, with no server and no network. Each picture\n"
     "file is judged as check judges it and put in only as far as the show reads it; a\n"
     "file the show would not play, or one that is not a regular file, is refused and\n"
     "nothing is written. The page's files come from WEBDIR, else from the installed page\n"
     "(../share/tival/web beside this program), else from the build tree's\n"
     "build-web/site.\n",
     "bundle the show",
     run_bundle},
}};
// clang-format on

// The options that take a value, as "-o FILE" or "-o=FILE".
const std::vector<std::string> valued_options{
    "-o", "--fit", "--dither", "--scale", "--blinks", "--seconds", "--web"};

// Runs the command; memory that runs out is reported with what the command does.
int run_command(const Command& command, const Arguments& args) {
  // Only std::bad_alloc is translated here; a UsageError or Failure from the command passes
  // through unchanged with its own message.
  try {
    return command.run(args);
  } catch (const std::bad_alloc&) {
    // The row's doing is a verb phrase that completes the sentence: for make it reads "not enough
    // memory to make the picture file".
    throw Failure{"not enough memory to " + std::string(command.doing)};
  }
}

}  // namespace

// The table lives as long as the program, so the span stays valid. The count in the table's type
// has to match its rows: a row too many does not compile, but a count set too high adds a row with
// empty texts and a null run, which would also show up in the help.
std::span<const Command> commands() { return command_table; }

// Builds the text anew from the table on every call: for each row a left part with name and usage,
// padded to the summary column, then the summary.
std::string general_help() {
  std::string help(help_start);
  for (const Command& command : command_table) {
    std::string entry = "  ";
    entry.append(command.name).append(" ").append(command.usage);
    // The size + 1 keeps at least one blank before the summary when the left part is long. For
    // make the left part is 24 characters and gets one blank, which reaches column 25 exactly; for
    // check it is 23 and gets two. A longer one would push its summary to the right instead of
    // being cut.
    entry.resize(std::max(entry.size() + 1, summary_column), ' ');
    std::string_view summary = command.summary;
    // Each pass moves one line of the summary, with its newline, into the entry and indents the
    // next line to the summary column, so the second line of make's summary starts under the
    // first. What is left after the loop has no newline and is appended below.
    for (std::size_t end = summary.find('\n'); end != std::string_view::npos;
         end = summary.find('\n')) {
      entry.append(summary.substr(0, end + 1)).append(summary_column, ' ');
      summary.remove_prefix(end + 1);
    }
    help.append(entry).append(summary).append("\n");
  }
  return help.append(help_end);
}

int run_words(const std::vector<std::string>& words) {
  if (words.empty()) throw UsageError{"a command is needed"};
  const std::string& name = words.front();
  // These count as the program's own options only as the first word; after a command's name,
  // --help belongs to that command. Words after them are not read, so "help make" prints the
  // general help.
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << general_help();
    return 0;
  }
  if (name == "--version") {
    std::cout << version << '\n';
    return 0;
  }
  // The name has to match a row exactly, letter case included; there are no abbreviations.
  const auto* command = std::find_if(command_table.begin(),
                                     command_table.end(),
                                     [&](const Command& row) { return row.name == name; });
  if (command == command_table.end()) throw UsageError{"unknown command " + shown(name)};
  // One list of valued options serves all commands, so parse itself does not tell which option
  // suits which command. It runs before --help is answered, so "make --bogus --help" reports the
  // unknown option.
  const Arguments args = parse({words.begin() + 1, words.end()}, valued_options);
  // Answered before the command runs, so "make --help" needs neither an image nor -o.
  if (args.help) {
    std::cout << command->help;
    return 0;
  }
  // parse takes --own-show after any command; the limit to set is kept here, before the command
  // can start.
  if (args.own_show && command->name != "set") {
    throw UsageError{"--own-show is an option of set only"};
  }
  return run_command(*command, args);
}

}  // namespace tival::pic
