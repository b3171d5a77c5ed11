#!/usr/bin/env python3
"""Asks the terminal it runs in for its colours, as the show's start-up does but with
time to spare: the 16 palette entries (OSC 4), the text colour (OSC 10) and the
background (OSC 11), then the primary device attributes, which every terminal answers
and in order, so that their answer ends the wait. Writes what was told to OUT, a line a
colour ("4;N rgb:...", "10 rgb:...", "11 rgb:..."), all or nothing. It also tells that
the terminal has started and reads what it is sent; with --pixels it waits, too, until
the window size carries the size in pixels (a Wayland terminal learns it from its first
configure). Exit 0 when the terminal answered, 1 at the deadline (20 s).

Usage: terminal_told.py [--pixels] OUT
"""

import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import time
import tty

DEADLINE_S = 20
QUESTIONS = ("".join(f"\x1b]4;{n};?\x1b\\" for n in range(16))
             + "\x1b]10;?\x1b\\\x1b]11;?\x1b\\\x1b[c").encode()
ATTRIBUTES = re.compile(rb"\x1b\[\?[0-9;]*c")
COLOUR = re.compile(rb"\x1b\]((?:4;[0-9]+)|10|11);(rgb:[0-9a-fA-F/]+)(?:\x07|\x1b\\)")


def told(tty_fd, deadline):
    """The colours told, by question, or None when the attributes did not come back."""
    os.write(tty_fd, QUESTIONS)
    heard = b""
    while not ATTRIBUTES.search(heard):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        readable, _, _ = select.select([tty_fd], [], [], left)
        if readable:
            heard += os.read(tty_fd, 4096)
    return {name.decode(): value.decode().lower() for name, value in COLOUR.findall(heard)}


def has_pixels(tty_fd, deadline):
    """Whether the window size carries pixels before the deadline; each change of size
    comes with SIGWINCH, which is blocked so that none is missed between looks."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGWINCH})
    while True:
        size = fcntl.ioctl(tty_fd, termios.TIOCGWINSZ, bytes(8))
        _, _, width_px, height_px = struct.unpack("HHHH", size)
        if width_px > 0 and height_px > 0:
            return True
        left = deadline - time.monotonic()
        if left <= 0 or signal.sigtimedwait({signal.SIGWINCH}, left) is None:
            return False


def main():
    arguments = sys.argv[1:]
    pixels = "--pixels" in arguments
    paths = [a for a in arguments if a != "--pixels"]
    if len(paths) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    deadline = time.monotonic() + DEADLINE_S
    tty_fd = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    saved = termios.tcgetattr(tty_fd)
    tty.setraw(tty_fd)
    try:
        colours = told(tty_fd, deadline)
        ready = colours is not None and (not pixels or has_pixels(tty_fd, deadline))
    finally:
        termios.tcsetattr(tty_fd, termios.TCSAFLUSH, saved)
        os.close(tty_fd)
    if not ready:
        return 1
    temporary = paths[0] + ".part"
    with open(temporary, "w", encoding="ascii") as out:
        out.writelines(f"{name} {value}\n" for name, value in colours.items())
    os.rename(temporary, paths[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
