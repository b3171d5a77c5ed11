// The commands of tival-pic in one table: each row's name, list entry and help drive the
// dispatch, the list of commands and each command's --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace tival::pic {

struct Command {
  std::string_view name;
  std::string_view usage;    // its words in the list of commands, after the name
  std::string_view summary;  // its line in the list; a further line after a '\n'
  std::string_view help;     // what COMMAND --help prints
  std::string_view doing;    // for the report that memory ran out: "not enough memory to ..."
  int (*run)(const Arguments& args);
};

std::span<const Command> commands();

// What --help prints: the usage and the list of commands made from the table.
std::string general_help();

// Runs the command line (the words after the program's name): the program's own
// options, or the command named first with the words after it. The exit status;
// UsageError or Failure when it cannot run or fails.
int run_words(const std::vector<std::string>& words);

}  // namespace tival::pic
