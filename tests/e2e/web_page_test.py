#!/usr/bin/env python3
"""The show's web page in a real browser: headless Chromium driven by Selenium.

The page is served from a temporary folder on 127.0.0.1; the test reads the canvas back
and checks it pixel for pixel against the frames that its own decoder of the picture
file format takes from the files, in the palette's colours.

Environment: TIVAL_WEB_DIR, the folder that `make web` built (tival.html, .js, .wasm);
TIVAL_PIC, the tival-pic binary that writes picture files for the test.

With --bench it measures instead: the time from loading the page to the wall, and the
share of time the page's main thread is busy while the show waits (Chromium's own
performance metrics), and fails when a goal is missed.

Exits 77 (skipped, with the reason on standard output) only when no browser is there.
"""

import base64
import functools
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

SKIPPED = 77

PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
CORNERS = [(0, 0), (160, 0), (0, 100), (160, 100)]
NAMES = ["tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"]
WASM_GOAL_BYTES = 500 * 1024
WALL_GOAL_MS = 500.0
BUSY_GOAL = 0.01


# --- the picture file format, decoded without the project's code -------------------

def decode_record(record):
    """A planar record as rows of colour indices."""
    width, height = struct.unpack_from("<hh", record, 0)
    plane_bytes = (width + 7) // 8
    rows = []
    for j in range(height):
        row = []
        for i in range(width):
            index = 0
            for k in range(4):
                byte = record[4 + 4 * plane_bytes * j + plane_bytes * k + i // 8]
                index |= ((byte >> (7 - i % 8)) & 1) << k
            row.append(index)
        rows.append(row)
    return rows


def decode_picture(data):
    """The base and the alternate frame of a picture file."""
    assert data[0] == 0xFD, "not a memory-image file"
    length = data[5] | data[6] << 8
    payload = data[7:7 + length]
    assert length == 16008, "payload of %d bytes" % length
    return decode_record(payload[:8004]), decode_record(payload[8004:])


def frame_rgba(rows):
    return b"".join(bytes(PALETTE[i]) + b"\xff" for row in rows for i in row)


def quarter_of(canvas, quarter):
    """The RGBA bytes of one 160 x 100 quarter of the 320 x 200 canvas."""
    x0, y0 = CORNERS[quarter]
    return b"".join(canvas[((y0 + y) * 320 + x0) * 4:((y0 + y) * 320 + x0 + 160) * 4]
                    for y in range(100))


# --- test images, written by the test ------------------------------------------------

def write_png(path, width, height, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                   for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# --- the browser and the server --------------------------------------------------------

def find_browser():
    """The reason no browser can run, or None."""
    for path in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(path, os.X_OK):
            return "%s is not installed (Debian packages chromium, chromium-driver)" % path
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return None


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1000,800"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_server(root):
    handler = functools.partial(QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


SNAPSHOT_JS = """
const data = document.getElementById('graphics').getContext('2d')
    .getImageData(0, 0, 320, 200).data;
let text = '';
for (let i = 0; i < data.length; i += 8192)
  text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
return btoa(text);
"""

ROWS_JS = """
return Array.from(document.querySelectorAll('#text .row')).map((row) => ({
  text: row.textContent,
  runs: Array.from(row.children).map((span) => [span.textContent,
      getComputedStyle(span).color, getComputedStyle(span).backgroundColor]),
}));
"""


def wait_for(condition, what, timeout_s=60.0):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Environment:
    """A served folder with the page, the demo set and the test's own picture sets."""

    def __init__(self):
        self.web_dir = os.environ.get("TIVAL_WEB_DIR", "")
        self.tival_pic = os.environ.get("TIVAL_PIC", "")
        for name in ("tival.html", "tival.js", "tival.wasm"):
            if not os.path.isfile(os.path.join(self.web_dir, name)):
                raise SystemExit("no %s in TIVAL_WEB_DIR=%r: build it with `make web`" %
                                 (name, self.web_dir))
        if not os.access(self.tival_pic, os.X_OK):
            raise SystemExit("TIVAL_PIC=%r is not the tival-pic binary" % self.tival_pic)
        self.root = tempfile.mkdtemp(prefix="tival-web-")
        for name in ("tival.html", "tival.js", "tival.wasm"):
            shutil.copy(os.path.join(self.web_dir, name), self.root)
        subprocess.run([self.tival_pic, "demo", self.root], check=True)
        missing = os.path.join(self.root, "missing2")
        os.mkdir(missing)
        for name in NAMES:
            if name != "tival.gr2":
                shutil.copy(os.path.join(self.root, name), missing)
        self.server = start_server(self.root)
        self.profile = tempfile.mkdtemp(prefix="tival-chromium-")
        self.driver = start_browser(self.profile)
        self.driver.set_script_timeout(60)

    def url(self, query=""):
        return "http://127.0.0.1:%d/tival.html%s" % (self.server.server_address[1], query)

    def frames(self, folder=""):
        frames = []
        for name in NAMES:
            with open(os.path.join(self.root, folder, name), "rb") as file:
                frames.append(decode_picture(file.read()))
        return frames

    def close(self):
        self.driver.quit()
        self.server.shutdown()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.profile, ignore_errors=True)


ENV = None


class PageTest(unittest.TestCase):
    def setUp(self):
        self.driver = ENV.driver

    def load(self, query=""):
        self.driver.get(ENV.url(query))
        wait_for(lambda: self.page("running") or self.page("runs_ended"), "the show to start")

    def page(self, field):
        return self.driver.execute_script(
            "return window.tival_page ? window.tival_page[arguments[0]] : null;", field)

    def output(self):
        return self.driver.find_element("id", "output").get_attribute("textContent")

    def canvas(self):
        return base64.b64decode(self.driver.execute_script(SNAPSHOT_JS))

    def presents(self):
        return self.page("frames") or 0

    def press(self, keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(keys).perform()

    def shown_frames(self, canvas, frames):
        """For each quarter 'base', 'alternate' or None, as the canvas shows it."""
        shown = []
        for quarter, (base, alternate) in enumerate(frames):
            pixels = quarter_of(canvas, quarter)
            shown.append("base" if pixels == frame_rgba(base) else
                         "alternate" if pixels == frame_rgba(alternate) else None)
        return shown

    def test_wall_first_blink_key_credits_and_again(self):
        frames = ENV.frames()
        self.load()
        # The screen: the largest 4:3 rectangle of the stage, scaled without blending.
        box = self.driver.execute_script("""
            const s = document.getElementById('screen').getBoundingClientRect();
            const t = document.getElementById('stage').getBoundingClientRect();
            return [s.width, s.height, t.width, t.height,
                    getComputedStyle(document.getElementById('graphics')).imageRendering];""")
        self.assertAlmostEqual(box[0] / box[1], 4 / 3, delta=0.01)
        self.assertTrue(abs(box[0] - box[2]) < 1 or abs(box[1] - box[3]) < 1, box)
        self.assertEqual(box[4], "pixelated")
        # The first two blinks are quarter 3's, two repeats and one: frames 6, 8 and 10
        # show its alternate, frames 7, 9 and 11 the whole wall in the base frames again.
        alternate_shown = ["base", "base", "alternate", "base"]
        seen = set()
        deadline = time.monotonic() + 60
        while self.presents() <= 11 and time.monotonic() < deadline:
            count = self.presents()
            canvas = self.canvas()
            if 6 <= count <= 11 and count == self.presents():
                shown = self.shown_frames(canvas, frames)
                self.assertEqual(shown, alternate_shown if count % 2 == 0 else ["base"] * 4,
                                 "frame %d" % count)
                seen.add(count % 2)
        self.assertEqual(seen, {0, 1}, "both the blink's alternate and the wall were seen")
        # A key ends the show; the credits stay in their colours.
        self.press("x")
        wait_for(lambda: self.page("runs_ended") == 1, "the show to end")
        self.assertEqual(self.page("last_status"), 0)
        rows = self.driver.execute_script(ROWS_JS)
        self.assertEqual(len(rows), 25)
        self.assertTrue(all(len(row["text"]) == 80 for row in rows))
        texts = [row["text"].rstrip() for row in rows]
        self.assertEqual(texts[:6], ["", "TiVal", "", "Pictures and program by the author of TiVal",
                                     "28. Januar 1994", ""])
        self.assertEqual(rows[1]["runs"][0], ["TiVal", "rgb(255, 255, 85)", "rgb(0, 0, 0)"])
        self.assertEqual(rows[3]["runs"][0][1:], ["rgb(85, 255, 255)", "rgb(0, 0, 0)"])
        self.assertEqual(rows[4]["runs"][0], ["28. Januar 1994", "rgb(85, 255, 255)",
                                              "rgb(0, 0, 0)"])
        self.assertTrue(self.driver.execute_script(
            "return document.getElementById('graphics').hidden;"))
        # The 80 columns fill the 4:3 screen's width, the 25 rows its height.
        fill = self.driver.execute_script("""
            const screen = document.getElementById('screen').getBoundingClientRect();
            const rows = document.querySelectorAll('#text .row');
            const range = document.createRange();
            range.selectNodeContents(rows[1]);
            const last = rows[24].getBoundingClientRect();
            return [range.getBoundingClientRect().width / screen.width,
                    (last.bottom - screen.top) / screen.height];""")
        self.assertAlmostEqual(fill[0], 1.0, delta=0.02)
        self.assertAlmostEqual(fill[1], 1.0, delta=0.02)
        # The button runs the show again, from the wall.
        again = self.driver.find_element("id", "again")
        self.assertTrue(again.is_displayed())
        again.click()
        wait_for(lambda: self.presents() >= 5, "the wall of the second run")
        self.assertTrue(self.page("running"))
        self.press("q")
        wait_for(lambda: self.page("runs_ended") == 2, "the second run to end")

    def test_a_window_as_narrow_as_a_phone_never_scrolls_sideways(self):
        self.load()
        try:
            for width, height in ((360, 640), (320, 480), (1600, 1000)):
                self.driver.set_window_size(width, height)
                box = wait_for(lambda: self.driver.execute_script("""
                    const page = document.documentElement;
                    const s = document.getElementById('screen').getBoundingClientRect();
                    return page.clientWidth > 0 && [page.scrollWidth, page.clientWidth,
                                                    s.left, s.right, s.width, s.height];"""),
                    "the page's layout")
                with self.subTest(window="%d x %d" % (width, height)):
                    self.assertLessEqual(box[0], box[1], "the page scrolls sideways")
                    self.assertGreaterEqual(box[2], 0)
                    self.assertLessEqual(box[3], box[1] + 0.5)
                    self.assertAlmostEqual(box[4] / box[5], 4 / 3, delta=0.02)
        finally:
            self.driver.set_window_size(1000, 800)

    def test_missing_picture_file_is_reported_on_the_page(self):
        frames = ENV.frames()
        self.load("?pictures=missing2")
        report = (r"\nFile not found in module TIVAL    at address [0-9A-F]{4}:[0-9A-F]{4}\n"
                  r"\nHit any key to return to system")
        wait_for(lambda: re.fullmatch(report, self.output()), "the report and the prompt")
        canvas = self.canvas()
        self.assertEqual(self.shown_frames(canvas, frames)[:2], ["base", "base"])
        black = bytes(PALETTE[0]) + b"\xff"
        self.assertEqual(quarter_of(canvas, 2), black * 16000)
        self.assertEqual(quarter_of(canvas, 3), black * 16000)
        # The prompt throws away keys struck during its pause: strike until one is taken.
        wait_for(lambda: self.press("k") or self.page("runs_ended") == 1 or
                 time.sleep(0.3), "the end after the prompt's key")
        self.assertRegex(self.output(), "^" + report + "\n$")
        # The end brings back the start-up text screen, cleared, its cursor shown.
        self.assertTrue(self.driver.execute_script(
            "return document.getElementById('graphics').hidden;"))
        rows = self.driver.execute_script(ROWS_JS)
        self.assertEqual([row["text"] for row in rows], [" " * 80] * 25)
        self.assertEqual(self.driver.execute_script("""
            const cursor = document.querySelector('#text .cursor');
            return cursor && [Array.from(document.querySelectorAll('#text .row'))
                .indexOf(cursor.parentElement), getComputedStyle(cursor).color];"""),
            [0, "rgb(170, 170, 170)"])
        self.assertEqual(self.page("last_status"), 53)  # the error's code

    def test_chosen_images_show_as_tival_pic_makes_them(self):
        self.load()
        folder = os.path.join(ENV.root, "images")
        os.makedirs(folder, exist_ok=True)
        # One image in the palette's colours at the quarter's size, which converts pixel
        # for pixel; the others scaled, padded and dithered, at sizes no larger than the
        # conversion's input box, so both decoders hand over the same pixels.
        images = [
            ("a.png", 160, 100, lambda x, y: PALETTE[(x // 10 + y // 7) % 16]),
            ("b.png", 200, 150, lambda x, y: (x * 255 // 199, y * 255 // 149, 128)),
            ("c.png", 97, 61, lambda x, y: ((x * 37 + y * 11) % 256, (x * y) % 256,
                                            (y * 53) % 256)),
            ("d.png", 320, 240, lambda x, y: (255 - x * 255 // 319, 40, y * 255 // 239)),
        ]
        expected = []
        paths = []
        for quarter, (name, width, height, pixel) in enumerate(images):
            path = os.path.join(folder, name)
            write_png(path, width, height, pixel)
            reference = os.path.join(folder, NAMES[quarter])
            subprocess.run([ENV.tival_pic, "make", path, path, "-o", reference, "--force"],
                           check=True)
            with open(reference, "rb") as file:
                expected.append(decode_picture(file.read())[0])
            paths.append(path)
        ended = self.page("runs_ended")
        self.driver.find_element("id", "choose").send_keys("\n".join(paths))
        wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running") and
                 self.presents() >= 5, "the show of the chosen images")
        self.assertEqual(self.page("notice"), "")
        canvas = self.canvas()
        for quarter in range(4):
            self.assertEqual(quarter_of(canvas, quarter), frame_rgba(expected[quarter]),
                             "quarter %d, from %s" % (quarter + 1, images[quarter][0]))

    def test_chosen_picture_files_with_a_short_one_end_in_its_report(self):
        self.load()
        folder = os.path.join(ENV.root, "short1")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for name in NAMES:
            with open(os.path.join(ENV.root, name), "rb") as file:
                data = file.read()
            paths.append(os.path.join(folder, name.upper()))  # any letter case
            with open(paths[-1], "wb") as file:
                file.write(data[:1000] if name == "tival.gr1" else data)
        ended = self.page("runs_ended")
        self.driver.find_element("id", "choose").send_keys("\n".join(paths))
        report = (r"\nBad file mode in module TIVAL    at address [0-9A-F]{4}:[0-9A-F]{4}\n"
                  r"\nHit any key to return to system")
        wait_for(lambda: self.page("runs_ended") == ended + 1 and
                 re.fullmatch(report, self.output()), "the report of the short file")
        canvas = self.canvas()
        self.assertEqual(self.shown_frames(canvas, ENV.frames())[0], "base")
        self.assertEqual(quarter_of(canvas, 1), (bytes(PALETTE[0]) + b"\xff") * 16000)

    def test_dropped_picture_files_start_the_show_anew(self):
        self.load()
        wait_for(lambda: self.presents() >= 5, "the first wall")
        ended = self.page("runs_ended")
        # The demo set dropped with its quarters turned round: gr0 holds gr3's file, ...
        self.driver.execute_script("""
            const names = ["tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"];
            Promise.all(names.map((n) => fetch(n).then((r) => r.arrayBuffer()))).then((files) => {
              const dropped = new DataTransfer();
              files.reverse().forEach((bytes, i) => dropped.items.add(new File([bytes], names[i])));
              document.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped,
                                                             bubbles: true, cancelable: true }));
            });""")
        wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running") and
                 self.presents() >= 5, "the show of the dropped files")
        turned = list(reversed(ENV.frames()))
        canvas = self.canvas()
        for quarter in (0, 1, 3):  # quarter 3 may already blink
            self.assertEqual(quarter_of(canvas, quarter), frame_rgba(turned[quarter][0]),
                             "quarter %d" % (quarter + 1))

    def test_a_drop_that_is_no_picture_set_is_refused(self):
        self.load()
        folder = os.path.join(ENV.root, "odd")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for name in ("one.png", "two.png"):
            paths.append(os.path.join(folder, name))
            write_png(paths[-1], 4, 4, lambda x, y: (x * 60, y * 60, 0))
        self.driver.find_element("id", "choose").send_keys("\n".join(paths))
        wait_for(lambda: self.page("notice"), "the refusal")
        self.assertTrue(self.page("running"), "the show goes on")
        self.assertEqual(self.page("runs_ended"), 0)


def measure():
    """The figures of the benchmark mode; False when a goal is missed."""
    wasm_bytes = os.path.getsize(os.path.join(ENV.web_dir, "tival.wasm"))
    driver = ENV.driver
    walls = []
    for _ in range(5):
        driver.get(ENV.url())
        walls.append(wait_for(lambda: driver.execute_script(
            "return window.tival_page && window.tival_page.wall_ms;"), "the wall"))
    driver.execute_cdp_cmd("Performance.enable", {})

    def metrics():
        values = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {m["name"]: m["value"] for m in values}

    time.sleep(1.0)
    before = metrics()
    time.sleep(10.0)
    after = metrics()
    busy = ((after["TaskDuration"] - before["TaskDuration"]) /
            (after["Timestamp"] - before["Timestamp"]))
    walls.sort()
    print("tival.wasm: %d bytes (goal under %d)" % (wasm_bytes, WASM_GOAL_BYTES))
    print("page load to wall: median %.0f ms, slowest %.0f ms of 5 loads (goal under %.0f ms)" %
          (walls[2], walls[-1], WALL_GOAL_MS))
    print("main thread busy while the show waits: %.2f %% (goal under %.0f %%)" %
          (busy * 100, BUSY_GOAL * 100))
    return wasm_bytes < WASM_GOAL_BYTES and walls[2] < WALL_GOAL_MS and busy < BUSY_GOAL


class SizeTest(unittest.TestCase):
    def test_wasm_is_small(self):
        size = os.path.getsize(os.path.join(ENV.web_dir, "tival.wasm"))
        self.assertLess(size, WASM_GOAL_BYTES)


def main():
    global ENV
    reason = find_browser()
    if reason is not None:
        print("SKIPPED: no browser for the web page tests: " + reason)
        return SKIPPED
    ENV = Environment()
    try:
        if "--bench" in sys.argv[1:]:
            return 0 if measure() else 1
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        ENV.close()


if __name__ == "__main__":
    sys.exit(main())
