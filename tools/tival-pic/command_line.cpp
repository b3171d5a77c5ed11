/*
 * Sorts the words after a command's name into flags, options with values and positional words, and
 * holds the steps that follow from them. parse stores the values without judging them;
 * required_output and bounded_option look them up by the stored option name, so an absent -o or a
 * scale out of range is reported only when it is asked for. Misuse is thrown as UsageError, a file
 * problem as Failure. refuse_overwriting_inputs has to run before write_file, because afterwards
 * the input may already be replaced.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "files.h"
#include "text/quote.h"

namespace tival::pic {

Arguments parse(const std::vector<std::string>& words, const std::vector<std::string>& valued) {
  Arguments args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      args.help = true;
    } else if (word == "--force" || word == "-f") {
      args.force = true;
    } else if (word == "--own-show") {
      args.own_show = true;
    } else if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
      if (i + 1 >= words.size()) throw UsageError{shown(word) + " needs a value"};
      // The next word is the value whatever it looks like, so "-o --force" names a file called
      // --force. An option given twice keeps its last value.
      args.options[word] = words[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      // The first '=' splits, so "-o=a=b" gives the value "a=b". A lone "-" does not come here and
      // counts as positional.
      const auto eq = word.find('=');
      if (eq != std::string::npos &&
          std::find(valued.begin(), valued.end(), word.substr(0, eq)) != valued.end()) {
        args.options[word.substr(0, eq)] = word.substr(eq + 1);
      } else {
        throw UsageError{"unknown option " + shown(word)};
      }
    } else {
      args.positional.push_back(word);
    }
  }
  return args;
}

std::string shown(std::string_view name) { return text::quoted_name(name); }

std::string required_output(const Arguments& args) {
  const auto found = args.options.find("-o");
  if (found == args.options.end()) throw UsageError{"-o FILE is required"};
  return found->second;
}

int bounded_option(const Arguments& args, const std::string& name, int fallback, int most) {
  const auto found = args.options.find(name);
  if (found == args.options.end()) return fallback;
  // Digits only: no sign, no blank, no more than a value in range can have.
  const std::string& text = found->second;
  // Nine digits at most keep std::stoi within int. "--scale=" leaves an empty text and is refused,
  // while "007" passes as 7.
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  if (digits) {
    const int value = std::stoi(text);
    if (value >= 1 && value <= most) return value;
  }
  throw UsageError{name + " must be a whole number from 1 to " + std::to_string(most)};
}

std::size_t scale_of(const Arguments& args, int fallback) {
  return static_cast<std::size_t>(bounded_option(args, "--scale", fallback, 16));
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes, bool force) {
  try {
    write_file_atomically(path, bytes, force);
  } catch (const FileFailure& failure) {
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
    // Device and inode together identify a file, so another spelling of the path, a symbolic link
    // or a hard link to the input is caught too.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      std::string message = shown(output);
      message.append(": is the input ").append(shown(input)).append("; not written");
      throw Failure{message};
    }
  }
}

}  // namespace tival::pic
