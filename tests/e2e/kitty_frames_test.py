#!/usr/bin/env python3
"""A real kitty, with tmux inside it and allow-passthrough on, shown the placeholder
renderer's images, frames and frame choices as the renderer writes them (through the
passthrough; kitty_frames_replay makes the virtual placements real ones, as a kitty before
0.28 shows no placeholders): after each step a screenshot shows each quarter's image in the
frame chosen (the wall, a blink of the last quarter, back, the blink again), and the same a
second later (no animation runs). Skipped, saying why, where kitty, tmux, Xvfb or import
is missing.

Usage: tests/e2e/kitty_frames_test.py REPLAY_BINARY
"""

import functools
import os
import shutil
import subprocess
import sys
import tempfile
import time

import x_screen
from x_screen import screen_pixels, start_x

# Screenshots are cheap here: looked at often, so each step is seen soon after it shows.
wait_for = functools.partial(x_screen.wait_for, every=0.05)

# PC colours 1, 4, 2 and 14, and the white of a blink.
QUARTERS = [(0, 0, 170), (170, 0, 0), (0, 170, 0), (255, 255, 85)]
WHITE = (255, 255, 255)
STEPS = [None, 3, None, 3]  # the white quarter at each step


def screenshot(display):
    width, _, pixels = screen_pixels(display)
    return width, pixels


def pixel(image, x, y):
    width, pixels = image
    at = (y * width + x) * 3
    return tuple(pixels[at:at + 3])


def wrong_quarters(image, layout, white):
    """The quarters whose middle is not their colour (white for the blinking one)."""
    left, top, columns, rows, cell_w, cell_h = layout
    wrong = []
    for k in range(4):
        x = (left + (k % 2) * columns // 2 + columns // 4) * cell_w
        y = (top + (k // 2) * rows // 2 + rows // 4) * cell_h
        wanted = WHITE if k == white else QUARTERS[k]
        seen = pixel(image, x, y)
        if seen != wanted:
            wrong.append(f"{k}: {seen} for {wanted}")
    return wrong


def main():
    replay = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("kitty", "tmux", "Xvfb", "import") if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed:", ", ".join(missing))
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g allow-passthrough on\n")
        server, display = start_x()
        kitty = None
        try:
            env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8",
                   "LIBGL_ALWAYS_SOFTWARE": "1", "XDG_RUNTIME_DIR": work}
            kitty = subprocess.Popen(
                ["kitty", "--config", "NONE", "-o", "initial_window_width=100c", "-o",
                 "initial_window_height=30c", "-o", "background=#808080",
                 "tmux", "-S", os.path.join(work, "tmux.socket"), "-f", conf, "new-session",
                 f"'{replay}' '{work}'"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            layout_file = os.path.join(work, "layout")
            if not wait_for(lambda: os.path.exists(layout_file) or
                            os.path.exists(os.path.join(work, "failed")), 30):
                print("skipped: kitty did not start here")
                return 77
            if os.path.exists(os.path.join(work, "failed")):
                print("FAILED: the replay:", open(os.path.join(work, "failed")).read().strip())
                return 1
            time.sleep(0.2)
            layout = [int(x) for x in open(layout_file).read().split()]
            for step, white in enumerate(STEPS):
                open(os.path.join(work, f"go{step}"), "w").close()
                if not wait_for(lambda: os.path.exists(os.path.join(work, f"done{step}")), 10):
                    failures.append(f"step {step}: not written")
                    break
                # The picture as kitty draws it next, then a second later.
                for look in ("at once", "a second later"):
                    wait_for(lambda: not wrong_quarters(screenshot(display), layout, white), 5)
                    wrong = wrong_quarters(screenshot(display), layout, white)
                    if wrong:
                        failures.append(f"step {step}, {look}: " + "; ".join(wrong))
                    if look == "at once":
                        time.sleep(1)
        finally:
            if kitty is not None:
                os.killpg(kitty.pid, 9)
                kitty.wait()
            subprocess.run(["tmux", "-S", os.path.join(work, "tmux.socket"), "kill-server"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server.kill()
            server.wait()
    for failure in failures:
        print("FAILED:", failure)
    failed = len({failure.split(",")[0].split(":")[0] for failure in failures})
    print(f"kitty frames: {len(STEPS) - failed} passed, {failed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
