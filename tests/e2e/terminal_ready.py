#!/usr/bin/env python3
"""Waits until the terminal it runs in has started: it answers the primary device
attributes and, with --pixels, its window size carries the size in pixels (a Wayland
terminal learns it from its first configure). What runs next then finds the terminal as
a user at its prompt would. Exit 0 when it has, 1 at the deadline.

Usage: terminal_ready.py [--pixels] [SECONDS]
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


def answered(tty_fd, deadline):
    """Whether the device attributes came back before the deadline."""
    os.write(tty_fd, b"\x1b[c")
    heard = b""
    while not re.search(rb"\x1b\[\?[0-9;]*c", heard):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([tty_fd], [], [], left)
        if readable:
            heard += os.read(tty_fd, 256)
    return True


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
    seconds = float(next((a for a in arguments if a != "--pixels"), "20"))
    deadline = time.monotonic() + seconds
    tty_fd = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    saved = termios.tcgetattr(tty_fd)
    tty.setraw(tty_fd)
    try:
        ready = answered(tty_fd, deadline) and (not pixels or has_pixels(tty_fd, deadline))
    finally:
        termios.tcsetattr(tty_fd, termios.TCSAFLUSH, saved)
        os.close(tty_fd)
    return 0 if ready else 1


if __name__ == "__main__":
    sys.exit(main())
