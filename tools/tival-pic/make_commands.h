// The commands that make picture files: make (one file from images), set (a show from
// images) and demo (the demo show).
#pragma once

#include "command_line.h"

namespace tival::pic {

// make BASE [ALT] -o FILE: one picture file, one image for both frames or two.
int run_make(const Arguments& args);
// set IMG1..IMG4 or BASE1 ALT1..BASE4 ALT4 [-o DIR]: the four files of a show, all or none.
int run_set(const Arguments& args);
// demo [DIR]: the demo set, the same bytes on every run.
int run_demo(const Arguments& args);

}  // namespace tival::pic
