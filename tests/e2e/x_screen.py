"""An X server of the tests' own, its screen, and a wait on what shows there, for the
scripts that screenshot real terminals under it."""

import os
import subprocess
import time


def start_x():
    """An X server on a display number it picks itself; (process, display). -noreset: a
    client that connects while the server resets after its last client is refused."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x800x24", "-nolisten", "tcp", "-noreset", "+extension",
                               "GLX"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def screen_pixels(display):
    """The whole screen: (width, height, its pixels as red, green, blue bytes row by row)."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                         env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                         capture_output=True, check=True, timeout=30).stdout
    _, size, _, pixels = ppm.split(b"\n", 3)
    width, height = (int(x) for x in size.split())
    return width, height, pixels


def wait_for(predicate, seconds, every=0.2):
    """The predicate's first true result within the seconds, asked every so often; else
    its last result."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(every)
    return predicate()
