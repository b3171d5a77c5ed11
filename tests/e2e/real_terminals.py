#!/usr/bin/env python3
"""The show in real terminals under Xvfb, each checked in screenshots: the four quarters
in their exact colours, the picture at 4:3 with black around it, no stray glyph, and what
the terminal's colours are after the end. A terminal that is not installed or cannot
start is skipped with the reason; the run fails only on a wrong picture.

  xterm, POSIX locale    no UTF-8: blanks on their colour, nothing else in the picture
  xterm, light theme     the colours told at start are the terminal's after the end
  mlterm, light theme    it ignores the colour resets: the told colours put it back
  kitty                  kitty images (software OpenGL, Xvfb with GLX)
  tmux in kitty          half blocks in direct colour without COLORTERM (a kitty before
                         0.28 has no Unicode placeholders)
  konsole                the picture at 4:3 in Konsole (Qt on X)
  xfce4-terminal (VTE)   the cell size from the text area: the picture at 4:3
  foot on weston         sixel under Wayland (weston's X11 backend on the same Xvfb)

Usage: tests/e2e/real_terminals.py BIN_DIR [NAME...]   (only the terminals whose names
start so)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# The quarters in PC colours 1, 4, 2 and 14: blue, red, green, yellow.
QUARTERS = [(0, 0, 170), (170, 0, 0), (0, 170, 0), (255, 255, 85)]
BLACK = (0, 0, 0)
COLUMNS, ROWS = 100, 30


def start_x(extra):
    """An X server on a display number it picks itself; (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x800x24", "-nolisten", "tcp", *extra],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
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


def screenshot(display):
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                         env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                         capture_output=True, check=True).stdout
    header, pixels = ppm.split(b"\n", 3)[:3], ppm.split(b"\n", 3)[3]
    width, height = (int(x) for x in header[1].split())
    return width, height, pixels


def pixel(image, x, y):
    width, _, pixels = image
    at = (y * width + x) * 3
    return tuple(pixels[at:at + 3])


def quarter_of(colour):
    """The quarter whose colour this is, within sixel's rounding (a hundredth of full
    scale a channel), or None."""
    for k, wanted in enumerate(QUARTERS):
        if all(abs(a - b) <= 2 for a, b in zip(colour, wanted)):
            return k
    return None


def boxes(image):
    """The bounding box of each quarter colour's pixels, None where it is missing."""
    width, height, pixels = image
    found = [None] * 4
    for y in range(0, height):
        row = y * width * 3
        for x in range(0, width):
            k = quarter_of(tuple(pixels[row + 3 * x:row + 3 * x + 3]))
            if k is not None:
                box = found[k]
                found[k] = (x, y, x + 1, y + 1) if box is None else (
                    min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
    return found


def check_wall(image):
    """Why the screenshot is not the wall, or None: the quarters in their places, 4:3,
    and inside the picture nothing but the quarters' colours."""
    found = boxes(image)
    if None in found:
        return "quarters missing: " + ", ".join(str(k) for k in range(4) if found[k] is None)
    left = min(b[0] for b in found)
    top = min(b[1] for b in found)
    right = max(b[2] for b in found)
    bottom = max(b[3] for b in found)
    aspect = (right - left) / (bottom - top)
    if abs(aspect - 4 / 3) > 0.04:
        return f"the picture is {right - left} x {bottom - top} px, {aspect:.3f} for 1.333"
    stray = 0
    for y in range(top, bottom):
        for x in range(left, right):
            k = (1 if x >= (left + right) // 2 else 0) + (2 if y >= (top + bottom) // 2 else 0)
            if quarter_of(pixel(image, x, y)) != k:
                stray += 1
    # A cell's rounding may leave a column or row of the neighbour's colour at the middle.
    limit = (right - left) + (bottom - top)
    if stray > limit:
        return f"{stray} pixels of the picture in another colour (more than {limit})"
    return None


class Terminal:
    """One terminal run: its window shows the show in the pictures' folder; keyed, a key
    sent to it ends the show."""

    def __init__(self, name, command, env, needs, keyed=True, probe=None, renderer=None):
        self.name, self.command, self.env, self.needs = name, command, env, needs
        self.keyed = keyed
        # The same terminal running tival --probe, and the renderer it must say it chose.
        self.probe, self.renderer = probe, renderer


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.2)
    return predicate()


def run_case(case, display, pictures, done_file):
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": pictures, **case.env}
    process = subprocess.Popen(case.command, cwd=pictures, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        last = ["no screenshot"]

        def wall():
            if process.poll() is not None:
                last[0] = f"the terminal ended with {process.returncode}"
                return "ended"
            why = check_wall(screenshot(display))
            last[0] = why or ""
            return why is None

        shown = wait_for(wall, 30)
        return shown is True, last[0], process
    except Exception:
        os.killpg(process.pid, 9)
        raise


def probed(case, display, pictures, probe_file):
    """The renderer line tival --probe prints in the terminal; empty if none came."""
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": pictures, **case.env}
    process = subprocess.Popen(case.probe, cwd=pictures, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        pass
    finally:
        if process.poll() is None:
            os.killpg(process.pid, 9)
            process.wait()
    if not os.path.exists(probe_file):
        return ""
    with open(probe_file, encoding="utf-8", errors="replace") as said:
        return next((line.strip() for line in said if line.startswith("Renderer:")), "")


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    tival = os.path.join(bin_dir, "tival")
    for tool in ("Xvfb", "import", "convert", "xdotool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 77
    failures = []
    done = []
    with tempfile.TemporaryDirectory() as work:
        pictures = os.path.join(work, "pictures")
        os.makedirs(pictures)
        images = []
        for k, (r, g, b) in enumerate(QUARTERS):
            path = os.path.join(work, f"q{k}.png")
            subprocess.run(["convert", "-size", "160x100", f"xc:rgb({r},{g},{b})", path],
                           check=True)
            images.append(path)
        subprocess.run([os.path.join(bin_dir, "tival-pic"), "set", *images, "-o", pictures],
                       check=True, stdout=subprocess.DEVNULL)
        finished = os.path.join(work, "finished")
        # Without COLORTERM, as over SSH; VTE's own sets it, as a user of VTE has it.
        show = f"env -u COLORTERM TIVAL_DISPLAY=terminal '{tival}'; touch '{finished}'; sleep 60"
        show_vte = f"TIVAL_DISPLAY=terminal '{tival}'; touch '{finished}'; sleep 60"
        light = ["-bg", "white", "-fg", "black"]
        probe_file = os.path.join(work, "probe")
        probe = f"env -u COLORTERM '{tival}' --probe > '{probe_file}' 2>&1"
        konsole = ["konsole", "--separate", "--nofork", "--hide-menubar", "--hide-tabbar", "-p",
                   f"TerminalColumns={COLUMNS}", "-p", f"TerminalRows={ROWS}", "-e", "sh", "-c"]
        konsole_env = {"LANG": "C.UTF-8", "QT_QPA_PLATFORM": "xcb",
                       "XDG_RUNTIME_DIR": f"{work}/run-konsole"}
        cases = [
            Terminal("xterm, POSIX locale",
                     ["xterm", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-fa", "Monospace", "-fs",
                      "10", "-e", "sh", "-c", "LC_ALL=POSIX " + show], {"LANG": "C"}, ["xterm"]),
            Terminal("xterm, light theme",
                     ["xterm", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-fa", "Monospace", "-fs",
                      "10", *light, "-e", "sh", "-c", show], {"LANG": "C.UTF-8"}, ["xterm"]),
            Terminal("mlterm, light theme",
                     ["mlterm", "--geometry", f"{COLUMNS}x{ROWS}+0+0", "--bg", "white", "--fg",
                      "black", "-e", "sh", "-c", show], {"LANG": "C.UTF-8"}, ["mlterm"]),
            Terminal("kitty",
                     ["kitty", "--config", "NONE", "-o", "initial_window_width=100c", "-o",
                      "initial_window_height=30c", "-o", "background=#ffffff", "-o",
                      "foreground=#000000", "sh", "-c", show],
                     {"LANG": "C.UTF-8", "LIBGL_ALWAYS_SOFTWARE": "1"}, ["kitty"]),
            Terminal("tmux in kitty",
                     ["kitty", "--config", "NONE", "-o", "initial_window_width=100c", "-o",
                      "initial_window_height=30c", "sh", "-c",
                      f"tmux -S '{work}/tmux.socket' -f /dev/null new-session \"{show}\""],
                     {"LANG": "C.UTF-8", "LIBGL_ALWAYS_SOFTWARE": "1"}, ["kitty", "tmux"]),
            Terminal("foot on weston",
                     ["sh", "-c", f"mkdir -p -m 700 '{work}/run' && "
                      f"weston --backend=x11-backend.so --width=1000 --height=700 "
                      f"--socket=tival-wl --idle-time=0 & "
                      f"while [ ! -e '{work}/run/tival-wl' ]; do sleep 0.1; done; "
                      f"WAYLAND_DISPLAY=tival-wl foot -W {COLUMNS}x{ROWS} sh -c \"{show}\"; "
                      "kill $!"],
                     {"LANG": "C.UTF-8", "XDG_RUNTIME_DIR": f"{work}/run"}, ["weston", "foot"],
                     keyed=False),
            Terminal("konsole", [*konsole, show], konsole_env, ["konsole"],
                     probe=[*konsole, probe], renderer="kitty graphics"),
            Terminal("xfce4-terminal (VTE)",
                     ["xfce4-terminal", "--disable-server", "--geometry",
                      f"{COLUMNS}x{ROWS}+0+0", "-x", "sh", "-c", show_vte],
                     {"LANG": "C.UTF-8"}, ["xfce4-terminal", "dbus-run-session"]),
        ]
        only = sys.argv[2:]
        for case in cases:
            if only and not any(case.name.startswith(name) for name in only):
                continue
            missing = [tool for tool in case.needs if shutil.which(tool) is None]
            if missing:
                print(f"{case.name}: skipped, {', '.join(missing)} not installed")
                continue
            if case.name.startswith("xfce4"):
                case.command = ["dbus-run-session", "--", *case.command]
            server, display = start_x(["+extension", "GLX"])
            if os.path.exists(finished):
                os.remove(finished)
            process = None
            try:
                shown, why, process = run_case(case, display, pictures, finished)
                if not shown:
                    if why.startswith("the terminal ended"):
                        print(f"{case.name}: skipped, the terminal could not start ({why})")
                        continue
                    failures.append(f"{case.name}: {why}")
                    subprocess.run(["import", "-window", "root",
                                    os.path.join(work, "..", f"failed-{len(failures)}.png")],
                                   env={"DISPLAY": display, "PATH": "/usr/bin:/bin"})
                    print(f"{case.name}: FAILED, {why}")
                    continue
                if not case.keyed:
                    print(f"{case.name}: the wall right at 4:3")
                    done.append(case.name)
                    continue
                # A key ends the show; afterwards the background is the theme's again.
                subprocess.run(["xdotool", "key", "q"],
                               env={"DISPLAY": display, "PATH": "/usr/bin:/bin"})
                if not wait_for(lambda: os.path.exists(finished), 20):
                    failures.append(f"{case.name}: the show did not end after a key")
                    continue
                themed = "light" in case.name or case.name == "kitty"
                if themed:
                    image = screenshot(display)
                    # Below the credits, in the window's last rows.
                    corner = wait_for(lambda: pixel(screenshot(display), 300, 380)
                                      == (255, 255, 255), 5)
                    if not corner:
                        failures.append(f"{case.name}: after the end the background is "
                                        f"{pixel(image, 300, 380)}, not the theme's white")
                        print(f"{case.name}: FAILED after the end")
                        continue
                if case.probe is not None:
                    said = probed(case, display, pictures, probe_file)
                    if not said.startswith(f"Renderer: {case.renderer}"):
                        failures.append(f"{case.name}: the probe says {said!r}")
                        print(f"{case.name}: FAILED, the probe says {said!r}")
                        continue
                print(f"{case.name}: the wall right at 4:3"
                      + (", the theme's colours back after the end" if themed else "")
                      + (f", the probe says {case.renderer}" if case.probe else ""))
                done.append(case.name)
            finally:
                if process is not None and process.poll() is None:
                    os.killpg(process.pid, 9)
                    process.wait()
                # tmux's server is a daemon of its own, outside the terminal's group.
                socket = os.path.join(work, "tmux.socket")
                if os.path.exists(socket):
                    subprocess.run(["tmux", "-S", socket, "kill-server"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                server.terminate()
                server.wait()
    print(f"checked: {', '.join(done) or 'none'}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
