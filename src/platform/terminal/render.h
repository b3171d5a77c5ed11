// Turning the graphics frame and the text cells into terminal output: pure functions,
// no descriptor in sight. Each part has its own room; this gathers them.
#pragma once

#include "platform/terminal/colour_depth.h"
#include "platform/terminal/escapes.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/text_writer.h"
