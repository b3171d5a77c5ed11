// A small recording terminal for a program under a real multiplexer: it owns the
// pseudo-terminal the multiplexer's client runs on, keeps every byte the client writes,
// answers the device attributes, the synchronized-output mode and, like kitty, the kitty
// graphics query (the one that asks for Unicode placeholders only when it takes them),
// and reads the kitty commands
// that reach it: the images, their animation frames and the frame each shows.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/kitty_cells.h"

namespace tival::testing {

struct OuterAnswers {
  bool kitty_graphics = true;        // answers the kitty query OK
  bool unicode_placeholders = true;  // ... also one that asks for placeholders (U=1)
  bool mode_reports = true;          // reports the synchronized-output mode (DECRQM)
};

class OuterTerminal {
 public:
  // Starts program (argv[0] looked up in PATH) on a terminal of the size, cells of the
  // pixel size, with exactly the environment given.
  OuterTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                int rows, int columns, int cell_width_px, int cell_height_px, OuterAnswers answers);
  OuterTerminal(const OuterTerminal&) = delete;
  OuterTerminal& operator=(const OuterTerminal&) = delete;
  // Ends the program if it still runs.
  ~OuterTerminal();

  // Reads and answers until pred holds or the time is up.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Whether the program has ended; reads what is left.
  bool wait_exit(std::chrono::milliseconds timeout);

  // What the program has written so far.
  [[nodiscard]] std::string output() const;
  // The kitty commands among the output, in order.
  [[nodiscard]] std::vector<KittyCommand> commands() const;
  // What the terminal keeps after the output up to the end of its bytes [0, up_to): the
  // images with their frames and the frame each shows.
  [[nodiscard]] KittyCells kept(std::size_t up_to = std::string::npos) const;

 private:
  // Reads all the time, as a terminal does, so that the program never waits on it.
  void read_all();
  void read_until_hang_up();
  void answer();

  OuterAnswers answers_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  mutable std::mutex mutex_;  // guards output_
  std::string output_;
  std::size_t answered_up_to_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reader_done_{false};
  std::thread reader_;
};

// Runs a command (looked up in PATH) to its end, within a deadline, and gives what it
// wrote; empty when it failed.
std::string output_of(const std::vector<std::string>& argv);

}  // namespace tival::testing
