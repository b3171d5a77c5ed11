// The command line of tival-pic: its words, its two kinds of failure and the steps every
// command shares (the output named, whole numbers in range, files written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tival::pic {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// A command line that cannot be run: the message and a pointer to the help, status 2.
struct UsageError {
  std::string message;
};
// A command that failed: one line naming the file, status 1.
struct Failure {
  std::string message;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool force = false;
  bool help = false;
  bool own_show = false;  // --own-show, which only set takes
};

// A name from outside as it is printed: one line, no escape sequence.
std::string shown(std::string_view name);

// The words after the command; `valued` are the options that take a value, given as
// "-o FILE" or "-o=FILE".
Arguments parse(const std::vector<std::string>& words, const std::vector<std::string>& valued);

std::string required_output(const Arguments& args);
// The option as a whole number from 1 to most, digits only; fallback when not given.
int bounded_option(const Arguments& args, const std::string& name, int fallback, int most);
std::size_t scale_of(const Arguments& args, int fallback);

// write_file_atomically, its failure a Failure.
void write_file(const std::string& path, std::span<const std::uint8_t> bytes, bool force);
// Refuses an output that is one of the inputs, so that --force cannot replace a
// picture or image with what was made from it.
void refuse_overwriting_inputs(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tival::pic
