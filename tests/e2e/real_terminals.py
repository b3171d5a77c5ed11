#!/usr/bin/env python3
"""The show in real terminals under Xvfb, each checked in screenshots and by what the
terminal tells. In each terminal one script runs, in order: terminal_told.py (which
reads the terminal's colours back, with time to spare, and so waits until it has started,
as it has for a user at its prompt), tival --probe, the show, terminal_told.py again,
then a marker in the terminal's own colours. Checked:

  - the renderer the probe names is the one expected for that terminal (and, for half
    blocks, the colour depth);
  - the wall: the four quarters in their colours (exact for kitty images and half
    blocks, within sixel's hundredths for sixel), at 4:3, nothing else inside it (a
    pixel renderer leaves no pixel of another colour; half blocks may leave one column
    or row at the middle), black beside it;
  - what the screenshot tells of the renderer: a pixel renderer draws the yellow
    quarter's detail, 20 stripes a pixel wide, stripe for stripe in exact colours; half
    blocks make a picture a whole number of cells wide;
  - after the end: the colours the terminal tells (its 16 palette entries, its text
    colour and background) are those it told before the show,
    whether it honours the colour resets or ignores them (mlterm); the window's
    background is the theme's again, the marker is in the theme's text colour, and the
    show's black reached as far as that background does (Konsole draws its margin in its
    theme whatever OSC 11 says: that margin aside).

  xterm, POSIX locale        no UTF-8: blanks on their colour (xterm's default: light)
  xterm, light               half blocks in direct colour
  xterm, 16 colours, light   no direct colour: the palette set for the show, reset after
  xterm as a VT340           sixel (skipped where xterm was built without it)
  mlterm, light              sixel; it ignores the colour resets: the told colours put
                             it back
  kitty, light               kitty images (software OpenGL, Xvfb with GLX)
  tmux in kitty              half blocks in direct colour without COLORTERM (a kitty before
                             0.28 has no Unicode placeholders): the pane's cells hold red,
                             green and blue; a split, a pane switch, a window switch and
                             back leave the wall whole
  foot on weston, dark/light sixel under Wayland (weston's X11 backend on its own Xvfb)
  konsole, dark/light        kitty images
  xfce4-terminal, dark/light VTE: the cell size from the text area, half blocks at 4:3

A theme is given on the command line or in the terminal's own configuration file in a
home of the run's own. A terminal that is not installed or cannot start is skipped with
the reason; the run fails only on a wrong picture or a wrong answer. Terminals run four
at a time, each on an X server of its own. A failed screenshot is kept in the temporary
folder; REAL_TERMINALS_SHOTS=DIR keeps every wall and end there too.

Usage: tests/e2e/real_terminals.py BIN_DIR [NAME...]   (only the terminals whose names
start so)
"""

import concurrent.futures
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile

from x_screen import screen_pixels, start_x, wait_for

try:
    import numpy
except ImportError:
    numpy = None

# The quarters in PC colours 1, 4, 2 and 14: blue, red, green, yellow.
QUARTERS = [(0, 0, 170), (170, 0, 0), (0, 170, 0), (255, 255, 85)]
BLACK = (0, 0, 0)
# A detail in the yellow quarter, in the wall's pixels (left, top, right, bottom): black
# stripes one pixel wide on the even columns. A pixel renderer draws each of them; half
# blocks, a cell to several pixels, blend them.
DETAIL = (220, 140, 260, 160)
WHITE = (255, 255, 255)
COLUMNS, ROWS = 100, 30
# How far a channel may be from the quarter's colour: sixel gives colours in hundredths.
TOLERANCE = {"sixel": 1}
# The marker after the end: this many cells in reverse video, in the theme's text colour.
MARKER_CELLS = 12
# Whole-run deadlines, in seconds (a terminal under load on two cores starts slowly).
SHOWN_S, ENDED_S = 40, 25


def screenshot(display):
    """The screen as an array of rows of (red, green, blue)."""
    width, height, pixels = screen_pixels(display)
    return numpy.frombuffer(pixels, dtype=numpy.uint8, count=width * height * 3).reshape(
        height, width, 3).astype(numpy.int16)


def quarter_map(image, tolerance):
    """For each pixel the quarter whose colour it has, or -1."""
    which = numpy.full(image.shape[:2], -1, dtype=numpy.int8)
    for k, colour in enumerate(QUARTERS):
        wanted = numpy.array(colour, dtype=numpy.int16)
        which[numpy.all(numpy.abs(image - wanted) <= tolerance, axis=2)] = k
    return which


def box_of(mask):
    """(left, top, right, bottom) of the true pixels, or None."""
    rows = numpy.flatnonzero(mask.any(axis=1))
    columns = numpy.flatnonzero(mask.any(axis=0))
    if rows.size == 0:
        return None
    return int(columns[0]), int(rows[0]), int(columns[-1]) + 1, int(rows[-1]) + 1


class Probe:
    """What tival --probe printed: its renderer, depth and cell size lines."""

    def __init__(self, text):
        self.text = text
        self.lines = {}
        for line in text.splitlines():
            name, _, rest = line.partition(": ")
            if name in ("Renderer", "Colour depth", "Cell size", "Cells"):
                self.lines[name] = rest
        cell = re.match(r"(\d+) x (\d+) px", self.lines.get("Cell size", ""))
        self.cell = (int(cell[1]), int(cell[2])) if cell else None


def picture_box(which):
    """The quarters' boxes and the box around them all; None where a quarter is missing."""
    found = [box_of(which == k) for k in range(4)]
    if None in found:
        return found, None
    return found, (min(b[0] for b in found), min(b[1] for b in found),
                   max(b[2] for b in found), max(b[3] for b in found))


def check_wall(image, case, cell, beside=True):
    """Why the screenshot is not the wall, or None; beside: with black beside it."""
    tolerance = TOLERANCE.get(case.renderer, 0)
    which = quarter_map(image, tolerance)
    found, whole = picture_box(which)
    if whole is None:
        return "quarters missing: " + ", ".join(str(k) for k in range(4) if found[k] is None)
    left, top, right, bottom = whole
    width, height = right - left, bottom - top
    if abs(width / height - 4 / 3) > 0.04:
        return f"the picture is {width} x {height} px, {width / height:.3f} for 1.333"
    # Where the quarters meet: at the middle, give or take the pixel that scaling an even
    # number of the picture's pixels to an odd number on screen leaves over.
    middle_x, middle_y = found[1][0], found[2][1]
    if abs(2 * middle_x - left - right) > 2 or abs(2 * middle_y - top - bottom) > 2:
        return f"the quarters meet at ({middle_x}, {middle_y}), not in the middle of {found}"
    wanted = numpy.zeros((height, width), dtype=numpy.int8)
    wanted[:, middle_x - left:] += 1
    wanted[middle_y - top:, :] += 2
    # The detail, a screen pixel wider each side for the rounding of its edges, is looked
    # at on its own; with half blocks a cell wider, since a cell across its edge takes
    # the average of the detail and the yellow.
    margin = cell if case.renderer == "half blocks" else (1, 1)
    detail = [round(DETAIL[0] * width / 320) - margin[0],
              round(DETAIL[1] * height / 200) - margin[1],
              round(DETAIL[2] * width / 320) + margin[0],
              round(DETAIL[3] * height / 200) + margin[1]]
    wanted[detail[1]:detail[3], detail[0]:detail[2]] = which[top + detail[1]:top + detail[3],
                                                             left + detail[0]:left + detail[2]]
    stray = int(numpy.count_nonzero(which[top:bottom, left:right] != wanted))
    # Half blocks may leave a column or row of the neighbour's colour at the middle, where
    # the cells' rounding puts it; a pixel renderer draws every pixel where it belongs.
    limit = width + height if case.renderer == "half blocks" else 0
    if stray > limit:
        return f"{stray} pixels of the picture in another colour (more than {limit})"
    if case.renderer == "half blocks" and width % cell[0] != 0:
        return f"the picture is {width} px wide, not a whole number of {cell[0]} px cells"
    if case.renderer != "half blocks":
        # Across the detail's middle row: its 40 stripes, each in its exact colour.
        row = image[top + (DETAIL[1] + DETAIL[3]) * height // 400,
                    left + detail[0] + 1:left + detail[2] - 1]
        yellow = numpy.all(numpy.abs(row - numpy.array(QUARTERS[3], dtype=numpy.int16))
                           <= tolerance, axis=1)
        black = numpy.all(row == 0, axis=1)
        if not numpy.all(yellow | black):
            return "the detail has colours other than yellow and black"
        stripes = 1 + int(numpy.count_nonzero(yellow[1:] != yellow[:-1]))
        if stripes != DETAIL[2] - DETAIL[0]:
            return f"the detail shows {stripes} stripes for {DETAIL[2] - DETAIL[0]}"
    if not beside:
        return None
    # Beside the picture, two cells each side in its rows: black, whatever the theme.
    beside = numpy.concatenate([image[top:bottom, max(0, left - 2 * cell[0]):left],
                                image[top:bottom, right:right + 2 * cell[0]]], axis=1)
    if beside.shape[1] < 4 * cell[0]:
        return "no room beside the picture to see its black"
    not_black = int(numpy.count_nonzero(numpy.any(beside != 0, axis=2)))
    if not_black:
        return f"{not_black} pixels beside the picture are not black"
    return None


def run_length(line, colour):
    """How many pixels from the start of line have the colour."""
    differs = numpy.flatnonzero(numpy.any(line != numpy.array(colour, dtype=numpy.int16),
                                          axis=1))
    return int(differs[0]) if differs.size else len(line)


def terminal_reach(image, whole, cell, colour):
    """How far the colour reaches from the picture's box to the left and right along its
    middle row, and up and down along a column half a cell right of it: (left, right,
    up, down) in pixels. After the end, in the theme's background, that is the terminal's
    own area; during the show, in black, it must be the same."""
    left, top, right, bottom = whole
    y, x = (top + bottom) // 2, right + cell[0] // 2
    return (run_length(image[y, left - 1::-1], colour), run_length(image[y, right:], colour),
            run_length(image[y::-1, x], colour), run_length(image[y:, x], colour))


def marker_drawn(image, cell, colour):
    """Whether the marker stands in the colour: on consecutive rows of one text row, a run
    of the colour as long as its cells, give or take two pixels, and no longer (the
    screen beyond the window and the window's own background make longer runs)."""
    length = MARKER_CELLS * cell[0]
    hits = numpy.all(image == numpy.array(colour, dtype=numpy.int16), axis=2)
    rows = 0
    for line in hits:
        edges = numpy.flatnonzero(numpy.diff(numpy.concatenate(([0], line.view(numpy.int8),
                                                                  [0]))))
        runs = edges[1::2] - edges[0::2]
        rows = rows + 1 if numpy.any(numpy.abs(runs - length) <= 2) else 0
        if rows >= cell[1] - 2:
            return True
    return False


@dataclasses.dataclass
class Case:
    """One terminal: argv(script, home) is the command that runs the script in it."""

    name: str
    needs: list
    argv: object
    # What the probe must name; for half blocks, the colour depth's first words too.
    renderer: str
    # (background, text colour) of the terminal's own theme.
    theme: tuple
    depth: str = None
    env: dict = dataclasses.field(default_factory=dict)
    # VTE sets COLORTERM, as a user of VTE has it; elsewhere none, as over SSH.
    colorterm: bool = False
    locale: str = "C.UTF-8"
    # {path under the run's home: text}: the terminal's own configuration.
    config: dict = dataclasses.field(default_factory=dict)
    # Whether the terminal must tell its 16 palette entries, text colour and background
    # (tmux 3.3 tells none of its own).
    tells_colours: bool = True
    # Whether the terminal is ready only once its window size carries pixels.
    pixels: bool = False
    # A margin the terminal draws in its theme whatever OSC 11 says.
    margin_px: int = 0
    # moves(home, whole): what is done to the shown wall before the key, and why it went
    # wrong, or None; whole() gives the wall's box when it is whole, else None.
    moves: object = None
    # Whether the terminal is skipped when its build lacks sixel (xterm's is optional).
    sixel_built: bool = False
    # Where the pointer rests: in the terminal's window, which then takes the keys.
    pointer: tuple = (640, 400)


def script_for(case, tival, pictures, home):
    """The script the terminal runs; its files land in home."""
    unset = "" if case.colorterm else "-u COLORTERM "
    locale = f"LC_ALL={case.locale} " if case.locale != "C.UTF-8" else ""
    run = f"env {unset}{locale}TIVAL_DISPLAY=terminal {tival}"
    path = os.path.join(home, "run.sh")
    told = os.path.join(os.path.dirname(os.path.abspath(__file__)), "terminal_told.py")
    pixels = " --pixels" if case.pixels else ""
    with open(path, "w", encoding="utf-8") as script:
        script.write(f"{sys.executable} {told}{pixels} {home}/told-before || "
                     f"exec touch {home}/not-ready\n"
                     f"cd {pictures}\n"
                     f"{run} --probe > {home}/probe 2>&1\n"
                     f"{run}\n"
                     f"{sys.executable} {told} {home}/told-after\n"
                     f"printf '\\n\\033[7m%{MARKER_CELLS}s\\033[m\\n' ''\n"
                     f"touch {home}/finished\n"
                     "exec sleep 60\n")
    return path


def told_colours(path):
    """What terminal_told.py wrote: {question: colour}."""
    return dict(line.split(" ", 1) for line in read(path).splitlines())


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as text:
            return text.read()
    except FileNotFoundError:
        return ""


def run_case(case, tival, pictures, work):
    """(outcome, message): outcome is "ok", "skipped" or "failed"."""
    home = os.path.join(work, case.name.replace(" ", "-").replace(",", ""))
    os.makedirs(home)
    for relative, text in case.config.items():
        os.makedirs(os.path.dirname(os.path.join(home, relative)), exist_ok=True)
        with open(os.path.join(home, relative), "w", encoding="utf-8") as config:
            config.write(text)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    script = script_for(case, tival, pictures, home)
    server, display = start_x()
    # Keys go to the window under the pointer.
    subprocess.run(["xdotool", "mousemove", *(str(at) for at in case.pointer)],
                   env={"DISPLAY": display, "PATH": "/usr/bin:/bin"})
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_RUNTIME_DIR": runtime,
           **case.env}
    process = subprocess.Popen(case.argv(script, home), cwd=home, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        return check_case(case, process, display, home)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, 9)
            process.wait()
        # tmux's server is a daemon of its own, outside the terminal's group.
        socket = os.path.join(home, "tmux.socket")
        if os.path.exists(socket):
            subprocess.run(["tmux", "-S", socket, "kill-server"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.terminate()
        server.wait()


def keep_screenshot(display, name, stage="failed"):
    """A screenshot kept: a failed one beside the run's temporary folder; with
    REAL_TERMINALS_SHOTS=DIR, each wall and each end in DIR, for a look."""
    folder = os.environ.get("REAL_TERMINALS_SHOTS", tempfile.gettempdir())
    if stage != "failed" and "REAL_TERMINALS_SHOTS" not in os.environ:
        return None
    path = os.path.join(folder, f"{name.replace(' ', '-').replace(',', '')}-{stage}.png")
    subprocess.run(["import", "-window", "root", path],
                   env={"DISPLAY": display, "PATH": "/usr/bin:/bin"})
    return path


def check_case(case, process, display, home):
    def ended():
        return process.poll() is not None

    # The probe runs before the show; its answer comes first.
    before = wait_for(lambda: ended() or os.path.exists(f"{home}/not-ready")
                      or ("Cell size" in read(f"{home}/probe")), SHOWN_S)
    if ended():
        return "skipped", f"the terminal could not start (it ended with {process.returncode})"
    if os.path.exists(f"{home}/not-ready"):
        return "failed", "the terminal did not answer, or told no size in pixels, in time"
    probe = Probe(read(f"{home}/probe"))
    told_before = told_colours(f"{home}/told-before")
    if case.sixel_built and not re.search(r"^  \\033\[\?[0-9;]*;4[;c]", probe.text,
                                          re.MULTILINE):
        return "skipped", "this build of the terminal has no sixel (no 4 in its attributes)"
    if not before or not probe.lines.get("Renderer", "").startswith(case.renderer + ":"):
        return "failed", (f"the probe says {probe.lines.get('Renderer')!r}, not {case.renderer}"
                          f"\n{probe.text}")
    if case.depth and not probe.lines.get("Colour depth", "").startswith(case.depth):
        return "failed", f"the probe says {probe.lines.get('Colour depth')!r}, not {case.depth}"
    if probe.cell is None:
        return "failed", (f"the probe tells no cell size: {probe.lines.get('Cell size')!r}"
                          f"\n{probe.text}")
    if case.tells_colours and len(told_before) != 18:
        return "failed", f"the terminal told only {sorted(told_before)} of its colours"
    last = ["no screenshot"]

    shown = [None]

    def wall(beside=True):
        if ended():
            return "ended"
        shown[0] = screenshot(display)
        why = check_wall(shown[0], case, probe.cell, beside)
        last[0] = why or ""
        return why is None

    if wait_for(wall, SHOWN_S) is not True:
        why = f"the terminal ended with {process.returncode}" if ended() else last[0]
        return "failed", f"{why} (screenshot {keep_screenshot(display, case.name)})"
    keep_screenshot(display, case.name, "wall")
    if case.moves is not None:
        def whole():
            """The wall's box when it is whole (its room beside it may change), or None."""
            if wall(beside=False) is not True:
                return None
            return picture_box(quarter_map(shown[0], TOLERANCE.get(case.renderer, 0)))[1]

        why = case.moves(home, whole)
        if why is None and wait_for(wall, SHOWN_S) is not True:
            why = "the wall is not back as it was after the moves"
        if why:
            return "failed", (f"{why}: {last[0]} (screenshot "
                              f"{keep_screenshot(display, case.name)})")
    # A key ends the show.
    subprocess.run(["xdotool", "key", "q"], env={"DISPLAY": display, "PATH": "/usr/bin:/bin"})
    if not wait_for(lambda: os.path.exists(f"{home}/finished"), ENDED_S):
        return "failed", "the show did not end after a key"
    told_after = told_colours(f"{home}/told-after")
    if told_after != told_before:
        changed = {k: (told_before.get(k), told_after.get(k))
                   for k in sorted(told_before.keys() | told_after.keys())
                   if told_before.get(k) != told_after.get(k)}
        return "failed", f"the colours told after the end differ: {changed}"
    background, text = case.theme

    def themed():
        image = screenshot(display)
        # Below the credits, in the window's last rows.
        return (tuple(image[380, 300]) == background
                and marker_drawn(image, probe.cell, text))

    if not wait_for(themed, 5):
        image = screenshot(display)
        return "failed", (f"after the end the background is {tuple(image[380, 300])} for "
                          f"{background}, or no marker in {text} (screenshot "
                          f"{keep_screenshot(display, case.name)})")
    # The black of the show covers the terminal's whole area, as far as its background
    # does after the end (Konsole's margin aside; beyond the window the screen is black).
    whole = picture_box(quarter_map(shown[0], TOLERANCE.get(case.renderer, 0)))[1]
    black = terminal_reach(shown[0], whole, probe.cell, BLACK)
    own = terminal_reach(screenshot(display), whole, probe.cell, background)
    if any(a < b - case.margin_px for a, b in zip(black, own)):
        return "failed", (f"black reaches {black} px beside the picture (left, right, up, "
                          f"down), the terminal's own background {own}")
    keep_screenshot(display, case.name, "end")
    told = len(told_before)
    moved = ", whole after a split, pane and window switches" if case.moves else ""
    return "ok", (f"the probe says {case.renderer}, the wall right at 4:3{moved}, the "
                  f"theme's colours back after the end ({told} colours told alike before "
                  f"and after)")


def xterm(*options):
    return lambda script, home: ["xterm", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-fa",
                                 "Monospace", "-fs", "10", *options, "-e", "sh", script]


def kitty(*options, command=None):
    return lambda script, home: ["kitty", "--config", "NONE", "-o",
                                 f"initial_window_width={COLUMNS}c", "-o",
                                 f"initial_window_height={ROWS}c", *options,
                                 *(command(script, home) if command else ["sh", script])]


def konsole(*options):
    return lambda script, home: ["konsole", "--separate", "--nofork", "--hide-menubar",
                                 "--hide-tabbar", *options, "-p", f"TerminalColumns={COLUMNS}",
                                 "-p", f"TerminalRows={ROWS}", "-e", "sh", script]


def foot(script, home):
    # weston's X11 backend on the same X server; foot in it, on weston's socket.
    return ["sh", "-c",
            f"weston --backend=x11-backend.so --width=1000 --height=700 --socket=tival-wl "
            f"--idle-time=0 & while [ ! -e \"$XDG_RUNTIME_DIR/tival-wl\" ]; do sleep 0.1; done; "
            f"WAYLAND_DISPLAY=tival-wl foot -W {COLUMNS}x{ROWS} sh {script}; kill $!"]


def xfce4_terminal(script, home):
    return ["dbus-run-session", "--", "xfce4-terminal", "--disable-server", "--geometry",
            f"{COLUMNS}x{ROWS}+0+0", "-x", "sh", script]


def tmux(script, home):
    return ["tmux", "-S", f"{home}/tmux.socket", "-f", "/dev/null", "new-session",
            f"sh {script}"]


def tmux_moves(home, whole):
    """In tmux: the pane's cells in direct colour; a split, a pane switch and back, a
    window switch and back and the other pane closed each leave the wall whole."""
    def tmux_command(*arguments):
        return subprocess.run(["tmux", "-S", f"{home}/tmux.socket", *arguments],
                              capture_output=True, text=True).stdout

    cells = tmux_command("capture-pane", "-p", "-e", "-t", ":0.0")
    direct = len(re.findall(r"\x1b\[[0-9;]*[34]8;2;", cells))
    indexed = len(re.findall(r"\x1b\[[0-9;]*[34]8;5;", cells))
    if direct == 0 or indexed:
        return f"the pane holds {direct} colours as red, green and blue, {indexed} as indices"
    full = whole()

    def width(box):
        return box[2] - box[0]

    def active(index):
        return lambda: tmux_command("display-message", "-p", "#{pane_index}").strip() == index

    # Each step: the tmux command, then what to wait for (an event the step brings about).
    steps = [
        (("split-window", "-h", "-d", "-t", ":0.0", "exec sleep 60"), "a split",
         lambda: (box := whole()) and width(box) < width(full)),
        (("select-pane", "-t", ":0.1"), "a pane switch", lambda: active("1")() and whole()),
        (("select-pane", "-t", ":0.0"), "a pane switch back",
         lambda: active("0")() and whole()),
        (("new-window", "exec sleep 60"), "a window switch", lambda: not whole()),
        (("select-window", "-t", ":0"), "a window switch back", whole),
        (("kill-pane", "-t", ":0.1"), "the other pane closed",
         lambda: (box := whole()) and width(box) == width(full)),
    ]
    for arguments, what, done in steps:
        tmux_command(*arguments)
        if not wait_for(done, 10):
            return f"the wall is not as it should be after {what}"
    return None


LIGHT = (WHITE, BLACK)
# In weston's window, beside foot's: weston draws the pointer into its output itself.
WESTON_CORNER = (990, 690)
KITTY_ENV = {"LIBGL_ALWAYS_SOFTWARE": "1", "LP_NUM_THREADS": "1"}
KONSOLE_ENV = {"QT_QPA_PLATFORM": "xcb"}
# foot: one drawing thread (it takes one a core otherwise); dark is its own theme.
FOOT_DARK = "[main]\nworkers=1\n"
FOOT_LIGHT = "[main]\nworkers=1\n[colors]\nbackground=ffffff\nforeground=000000\n"
KONSOLE_LIGHT = ("[Appearance]\nColorScheme=BlackOnWhite\n[General]\nName=TivalLight\n"
                 "Parent=FALLBACK/\n")
XFCE_LIGHT = ("[Configuration]\nColorForeground=#000000\nColorBackground=#ffffff\n"
              "ColorUseTheme=FALSE\n")


def cases():
    light = ["-bg", "white", "-fg", "black"]
    return [
        Case("xterm, POSIX locale", ["xterm"], xterm(), "half blocks", LIGHT, "true colour",
             locale="POSIX", env={"LANG": "C"}),
        Case("xterm, light", ["xterm"], xterm(*light), "half blocks", LIGHT, "true colour"),
        Case("xterm, 16 colours, light", ["xterm"],
             xterm(*light, "-xrm", "XTerm*directColor: false"), "half blocks", LIGHT,
             "16 colours"),
        Case("xterm as a VT340", ["xterm"],
             xterm("-ti", "vt340", "-bg", "black", "-fg", "grey"), "sixel",
             (BLACK, (190, 190, 190)), sixel_built=True),
        Case("mlterm, light", ["mlterm"],
             lambda script, home: ["mlterm", "--geometry", f"{COLUMNS}x{ROWS}+0+0", "--bg",
                                   "white", "--fg", "black", "-e", "sh", script],
             "sixel", LIGHT),
        Case("kitty, light", ["kitty"], kitty("-o", "background=#ffffff", "-o",
                                              "foreground=#000000"),
             "kitty graphics", LIGHT, env=KITTY_ENV),
        Case("tmux in kitty", ["kitty", "tmux"], kitty(command=tmux), "half blocks",
             (BLACK, (221, 221, 221)), "true colour", env=KITTY_ENV, moves=tmux_moves,
             tells_colours=False),
        Case("foot on weston, dark", ["weston", "foot"], foot, "sixel",
             ((17, 17, 17), (220, 220, 204)), config={".config/foot/foot.ini": FOOT_DARK},
             pixels=True, pointer=WESTON_CORNER),
        Case("foot on weston, light", ["weston", "foot"], foot, "sixel", LIGHT,
             config={".config/foot/foot.ini": FOOT_LIGHT}, pixels=True,
             pointer=WESTON_CORNER),
        Case("konsole, dark", ["konsole"], konsole(), "kitty graphics",
             ((35, 38, 39), (252, 252, 252)), env=KONSOLE_ENV, margin_px=8),
        Case("konsole, light", ["konsole"], konsole("--profile", "TivalLight"),
             "kitty graphics", LIGHT, env=KONSOLE_ENV, margin_px=8,
             config={".local/share/konsole/TivalLight.profile": KONSOLE_LIGHT}),
        Case("xfce4-terminal, dark", ["xfce4-terminal", "dbus-run-session"], xfce4_terminal,
             "half blocks", (BLACK, WHITE), "true colour", colorterm=True),
        Case("xfce4-terminal, light", ["xfce4-terminal", "dbus-run-session"], xfce4_terminal,
             "half blocks", LIGHT, "true colour", colorterm=True,
             config={".config/xfce4/terminal/terminalrc": XFCE_LIGHT}),
    ]


def make_pictures(bin_dir, work):
    pictures = os.path.join(work, "pictures")
    os.makedirs(pictures)
    images = []
    for k, (r, g, b) in enumerate(QUARTERS):
        path = os.path.join(work, f"q{k}.png")
        stripes = []
        if k == 3:
            # The detail, in the quarter's own pixels.
            for x in range(DETAIL[0] - 160, DETAIL[2] - 160, 2):
                stripes += ["-draw", f"rectangle {x},{DETAIL[1] - 100} {x},{DETAIL[3] - 101}"]
        subprocess.run(["convert", "-size", "160x100", f"xc:rgb({r},{g},{b})", "-fill",
                        "black", *stripes, path], check=True)
        images.append(path)
    subprocess.run([os.path.join(bin_dir, "tival-pic"), "set", *images, "-o", pictures],
                   check=True, stdout=subprocess.DEVNULL)
    return pictures


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    tival = os.path.join(bin_dir, "tival")
    for tool in ("Xvfb", "import", "convert", "xdotool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 77
    if numpy is None:
        print("skipped: NumPy (python3-numpy) is not installed")
        return 77
    only = sys.argv[2:]
    chosen = []
    for case in cases():
        if only and not any(case.name.startswith(name) for name in only):
            continue
        missing = [tool for tool in case.needs if shutil.which(tool) is None]
        if missing:
            print(f"{case.name}: skipped, {', '.join(missing)} not installed")
            continue
        chosen.append(case)
    failures, done = [], []
    with tempfile.TemporaryDirectory() as work:
        pictures = make_pictures(bin_dir, work)
        # Four at a time: most of a run is waiting for a terminal to start or draw.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = {case.name: pool.submit(run_case, case, tival, pictures, work)
                    for case in chosen}
            for name, run in runs.items():
                outcome, message = run.result()
                said = message if outcome == "ok" else f"{outcome}, {message}"
                print(f"{name}: {said}", flush=True)
                if outcome == "ok":
                    done.append(name)
                elif outcome == "failed":
                    failures.append(f"{name}: {message}")
    print(f"checked: {', '.join(done) or 'none'}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
