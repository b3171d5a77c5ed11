// The commands that show what the show would draw: show and wall as PNG images, record
// as an animated GIF.
#pragma once

#include "command_line.h"

namespace tival::pic {

// show FILE -o OUT.png: both frames of a picture file side by side.
int run_show(const Arguments& args);
// wall [DIR] -o OUT.png: the wall the show draws from the folder's picture files.
int run_wall(const Arguments& args);
// record [DIR] -o OUT.gif: the show itself, run without a screen, as an animated GIF.
int run_record(const Arguments& args);

}  // namespace tival::pic
