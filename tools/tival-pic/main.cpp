// tival-pic: makes, checks and previews the picture files of the TiVal show.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "ending_signals.h"

int main(int argc, char** argv) {
  using namespace tival::pic;
  // A signal ends the tool on this thread only, saying what was kept, until the very end.
  catch_ending_signals_until_exit();
  // The image library starts only when a command first reads or writes an image.
  try {
    const int status = run_words(std::vector<std::string>(argv + 1, argv + argc));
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
    std::cerr << "tival-pic: not enough memory to run\n";
    return exit_failure;
  } catch (const std::exception& error) {
    // An encoder that failed: one line all the same.
    std::cerr << "tival-pic: " << error.what() << '\n';
    return exit_failure;
  } catch (...) {
    std::cerr << "tival-pic: an unexpected failure\n";
    return exit_failure;
  }
}
