#!/usr/bin/env python3
"""The show's web page in a real browser: headless Chromium driven by Selenium.

The page is served from a temporary folder on 127.0.0.1; the test reads the canvas back
and checks it pixel for pixel against the frames that its own decoder of the picture
file format takes from the files, in the palette's colours.

Environment: TIVAL_WEB_DIR, the folder that `make web` built (build-web/site);
TIVAL_PIC, the tival-pic binary that writes picture files for the test.

With --bench it measures instead: the first visit with a fresh browser profile, from the
navigation to the wall painted, beside a plain page that draws one image of the wall
(taken in turns, the medians and their ratio) and that plain page as well fetching the
page's files and starting its runtime (what the page does beyond it), all from one web
server as a visitor meets it (HTTP/1.1 keep-alive, a process of its own off the
browser's processors: TIVAL_WEB_SERVER_CPUS), and the share of time the page's main
thread is busy while the show waits (Chromium's own performance metrics), and fails
when a goal is missed.

Exits 77 (skipped, with the reason on standard output) when no browser is there or the
page was not built.
"""

import base64
import functools
import gzip
import http.server
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

import browser_support
from browser_support import QuietHandler, find_browser, missing_page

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
BUNDLE_GOAL_BYTES = 400 * 1024
# The demo wall as it stands or in the first blink, which is the bottom-left quarter's.
WALLS = (["base"] * 4, ["base", "base", "alternate", "base"])
SITE_FILES = {"tival.html", "tival.js", "tival.wasm"} | set(NAMES)
RECORDER_FILES = {"record_worker.js", "record_worker.wasm"}
WALL_GOAL_MS = 500.0
BUSY_GOAL = 0.01
# A report waits on events: at most this times what a static page's main thread costs
# over the same time in the same browser (some 0.01 to 0.12 % of a core here).
REPORT_WAIT_BUSY_RATIO_GOAL = 1.5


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


# --- GIF, decoded without the project's code ---------------------------------------------

def lzw_decode(data, minimum):
    """The colour indices of one image's LZW data."""
    clear, end = 1 << minimum, (1 << minimum) + 1
    size, table, previous, out = minimum + 1, None, None, bytearray()
    bits = value = 0
    for byte in data:
        value |= byte << bits
        bits += 8
        while bits >= size:
            code, value, bits = value & ((1 << size) - 1), value >> size, bits - size
            if code == clear:
                table = [bytes([i]) for i in range(clear)] + [b"", b""]
                size, previous = minimum + 1, None
                continue
            if code == end:
                return bytes(out)
            if previous is None:
                entry = table[code]
            elif code < len(table):
                entry = table[code]
                table.append(previous + entry[:1])
            else:
                entry = previous + previous[:1]
                table.append(entry)
            out += entry
            previous = entry
            if len(table) == 1 << size and size < 12:
                size += 1
    return bytes(out)


def decode_gif(data):
    """Each frame of the animation as the whole screen's RGB bytes, with its delay in
    hundredths of a second."""
    assert data[:6] == b"GIF89a", "not a GIF89a"
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    at = 13
    palette = None
    if flags & 0x80:
        count = 2 << (flags & 7)
        palette, at = data[at:at + 3 * count], at + 3 * count
    screen = bytearray(width * height * 3)
    frames, delay, transparent = [], 0, None
    while data[at] != 0x3B:
        if data[at] == 0x21:
            label, at = data[at + 1], at + 2
            block = b""
            while data[at]:
                block, at = block + data[at + 1:at + 1 + data[at]], at + 1 + data[at]
            at += 1
            if label == 0xF9:
                delay = struct.unpack_from("<H", block, 1)[0]
                transparent = block[3] if block[0] & 1 else None
            continue
        assert data[at] == 0x2C, "unknown block %#x" % data[at]
        left, top, w, h, local = struct.unpack_from("<HHHHB", data, at + 1)
        at += 10
        colours = palette
        if local & 0x80:
            count = 2 << (local & 7)
            colours, at = data[at:at + 3 * count], at + 3 * count
        minimum, at = data[at], at + 1
        image = b""
        while data[at]:
            image, at = image + data[at + 1:at + 1 + data[at]], at + 1 + data[at]
        at += 1
        indices = lzw_decode(image, minimum)
        for y in range(h):
            for x in range(w):
                index = indices[y * w + x]
                if index != transparent:
                    p = ((top + y) * width + left + x) * 3
                    screen[p:p + 3] = colours[3 * index:3 * index + 3]
        frames.append((bytes(screen), delay))
        transparent = None
    return frames

def bundle_parts(path):
    """The page, script, WebAssembly and four picture files held by a saved show."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    data = json.loads(re.search(r'id="tival-bundle">\n(.*)\n</script>', text).group(1))
    unpack = lambda field: gzip.decompress(base64.b64decode(field))
    return ([unpack(data[k]) for k in ("page", "script", "wasm")] +
            [unpack(p) for p in data["pictures"]])

# --- test images, written by the test ------------------------------------------------

def write_png(path, width, height, pixel, raw=None, colour_type=2):
    if raw is None:
        raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                       for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# --- the browser and the server --------------------------------------------------------

def start_browser(profile, downloads=None):
    return browser_support.start_browser(profile, downloads, window_size=(1000, 800))


def offline(driver):
    """No network at all for the driver's pages."""
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})




class CountingHandler(QuietHandler):
    """Another host's server that would hand its files to any page: it counts requests."""
    requests = []

    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def do_GET(self):
        CountingHandler.requests.append(self.path)
        super().do_GET()


class PageHandler(QuietHandler):
    """The page's own server; under /endless/ it serves the demo set, tival.gr1 followed
    by zeros that never end, as a broken or hostile server might."""

    def do_GET(self):
        if not self.path.startswith("/endless/"):
            super().do_GET()
            return
        name = self.path[len("/endless/"):]
        if name not in NAMES:
            self.send_error(404)
            return
        with open(os.path.join(self.directory, name), "rb") as file:
            data = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if name != "tival.gr1":
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.end_headers()
        try:
            self.wfile.write(data)
            zeros = b"\x00" * 65536
            for _ in range(100000):  # 6.5 GB, unless the page stops reading first
                self.wfile.write(zeros)
        except OSError:
            pass


def start_server(root, kind=QuietHandler):
    handler = functools.partial(kind, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class KeepAliveHandler(QuietHandler):
    """A web server as a visitor meets one: HTTP/1.1, each connection kept for the
    requests that follow (every file is sent with its length), and each answer sent at
    once: without TCP_NODELAY the body after the headers would wait for the browser's
    delayed acknowledgement, 40 ms on Linux."""
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True


def serve(root):
    """The benchmark's server, a process of its own: a thread a connection, its port on
    standard output; it ends when standard input closes."""
    server = start_server(root, KeepAliveHandler)
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


def server_cpus():
    """The processors the benchmark's server runs on, never the browser's:
    TIVAL_WEB_SERVER_CPUS (such as "9" or "8-9"), or else those the benchmark itself may
    not use; None to leave it where the system puts it."""
    wanted = os.environ.get("TIVAL_WEB_SERVER_CPUS", "")
    if wanted != "":
        cpus = set()
        for part in wanted.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        return cpus
    others = set(range(os.cpu_count() or 1)) - os.sched_getaffinity(0)
    return others or None


def start_bench_server(root):
    """The benchmark's server process, off the browser's processors, and its port."""
    cpus = server_cpus()
    server = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "--serve", root],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        preexec_fn=None if cpus is None else lambda: os.sched_setaffinity(0, cpus))
    line = server.stdout.readline()
    if not line.strip().isdigit():
        server.kill()
        server.wait()
        raise SystemExit("the benchmark's server did not start")
    return server, int(line)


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
        if not os.access(self.tival_pic, os.X_OK):
            raise SystemExit("TIVAL_PIC=%r is not the tival-pic binary" % self.tival_pic)
        self.root = tempfile.mkdtemp(prefix="tival-web-")
        for name in os.listdir(self.web_dir):
            if name not in NAMES:
                shutil.copy(os.path.join(self.web_dir, name), self.root)
        subprocess.run([self.tival_pic, "demo", self.root], check=True)
        missing = os.path.join(self.root, "missing2")
        os.mkdir(missing)
        for name in NAMES:
            if name != "tival.gr2":
                shutil.copy(os.path.join(self.root, name), missing)
        self.server = start_server(self.root, PageHandler)
        self.other = start_server(missing, CountingHandler)
        self.profile = tempfile.mkdtemp(prefix="tival-chromium-")
        self.downloads = tempfile.mkdtemp(prefix="tival-downloads-")
        self.driver = start_browser(self.profile, self.downloads)
        self.driver.set_script_timeout(60)

    def url(self, query="", page="tival.html"):
        return "http://127.0.0.1:%d/%s%s" % (self.server.server_address[1], page, query)

    def frames(self, folder=""):
        frames = []
        for name in NAMES:
            with open(os.path.join(self.root, folder, name), "rb") as file:
                frames.append(decode_picture(file.read()))
        return frames

    def close(self):
        self.driver.quit()
        self.server.shutdown()
        self.other.shutdown()
        for folder in (self.root, self.profile, self.downloads):
            shutil.rmtree(folder, ignore_errors=True)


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

    def how(self):
        """The words that follow the state: how to end it, what to do, how to run again."""
        return self.driver.find_element("id", "how").get_attribute("textContent")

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
        self.assertEqual(self.how(), "Press any key or tap the picture to end the show.")
        # A key ends the show; the credits stay in their colours.
        self.press("x")
        wait_for(lambda: self.page("runs_ended") == 1, "the show to end")
        self.assertEqual(self.page("last_status"), 0)
        self.assertTrue(self.how().startswith("The show has ended. \u201cRun the show again\u201d"),
                        self.how())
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
        # What to do, in tival's words, while the report waits and after it.
        says = ("There is no tival.gr2 among the show's pictures; the show needs tival.gr0, "
                "tival.gr1, tival.gr2 and tival.gr3 there: tival-pic check tells")
        self.assertTrue(self.how().startswith(says), self.how())
        self.assertTrue(self.how().endswith("Press any key or tap the picture to end the report."))
        canvas = self.canvas()
        self.assertEqual(self.shown_frames(canvas, frames)[:2], ["base", "base"])
        black = bytes(PALETTE[0]) + b"\xff"
        self.assertEqual(quarter_of(canvas, 2), black * 16000)
        self.assertEqual(quarter_of(canvas, 3), black * 16000)
        # The prompt throws away keys struck during its pause: strike until one is taken.
        wait_for(lambda: self.press("k") or self.page("runs_ended") == 1 or
                 time.sleep(0.3), "the end after the prompt's key")
        self.assertRegex(self.output(), "^" + report + "\n$")
        self.assertTrue(self.how().startswith(says), self.how())
        self.assertIn("\u201cRun the show again\u201d starts it anew", self.how())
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

    def test_the_notices_say_what_tival_says(self):
        folder = os.path.join(ENV.root, "faulty")
        os.makedirs(folder, exist_ok=True)
        short = os.path.join(folder, "tival.gr1")
        with open(os.path.join(ENV.root, "tival.gr1"), "rb") as file:
            data = file.read()
        with open(short, "wb") as file:
            file.write(data[:3000])
        photo = os.path.join(folder, "tival.gr2")
        write_png(photo, 400, 300, lambda x, y: (x % 256, y % 256, 90))
        cases = [
            ("a short picture file for its quarter", "input[data-quarter='1']", short,
             "tival.gr1 has 3,000 bytes where a picture file has 16,015: it was cut short"),
            ("a photo named as a picture file", "input[data-quarter='2']", photo,
             "tival.gr2 is a PNG image, not a picture file: give it another name and convert "
             "it with tival-pic make IMAGE ALTERNATE -o tival.gr2"),
        ]
        for name, field, path, says in cases:
            with self.subTest(case=name):
                self.load()
                self.driver.find_element("css selector", field).send_keys(path)
                wait_for(lambda: self.page("notice"), "the notice")
                self.assertIn(says, self.page("notice"))
                self.assertNotIn(" in the folder ", self.page("notice"))
        self.load("?pictures=nosuchdir/")
        wait_for(lambda: self.page("notice"), "the notice")
        self.assertIn("There is no folder nosuchdir/ of this server with picture files: give "
                      "the folder of the pictures",
                      self.page("notice"))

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
        # Two picture files for one quarter: which one was meant cannot be known.
        other = os.path.join(folder, "other.gr1")
        shutil.copy(os.path.join(ENV.root, "tival.gr3"), other)
        sets = [(paths, "Drop one or two images on a quarter"),
                ([os.path.join(ENV.root, name) for name in NAMES] + [other],
                 "tival.gr1 and other.gr1 are both for the top right quarter")]
        for chosen, notice in sets:
            with self.subTest(chosen=[os.path.basename(path) for path in chosen]):
                self.driver.execute_script("window.tival_page.notice = '';")
                self.driver.find_element("id", "choose").send_keys("\n".join(chosen))
                wait_for(lambda: self.page("notice"), "the refusal")
                self.assertIn(notice, self.page("notice"))
                self.assertTrue(self.page("running"), "the show goes on")
                self.assertEqual(self.page("runs_ended"), 0)

    # --- a first-time visitor, a phone -----------------------------------------------------

    def at_size(self, width, height, mobile):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile})

    def normal_size(self):
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def tap_screen(self):
        """A finger's tap in the middle of the picture."""
        x, y = self.driver.execute_script("""
            const s = document.getElementById('screen').getBoundingClientRect();
            return [s.left + s.width / 2, s.top + s.height / 2];""")
        for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": kind, "touchPoints": points})

    def test_the_page_explains_itself_at_desktop_and_phone_size(self):
        for width, height, mobile in ((1280, 800, False), (390, 844, True)):
            self.at_size(width, height, mobile)
            try:
                self.load()
                texts = self.driver.execute_script("""
                    const seen = (id) => {
                      const e = document.getElementById(id), r = e.getBoundingClientRect();
                      return [e.textContent.replace(/\\s+/g, ' ').trim(), r.width > 0,
                              r.bottom <= innerHeight + 0.5,
                              parseFloat(getComputedStyle(e).fontSize)];
                    };
                    return {intro: seen('intro'), how: seen('how'), own: seen('panel'),
                            titles: document.querySelectorAll('[title]').length,
                            scroll: [document.documentElement.scrollWidth, innerWidth]};""")
                with self.subTest(size="%d x %d" % (width, height)):
                    self.assertTrue(texts["intro"][0].startswith("TiVal A wall of four pictures"))
                    self.assertEqual(texts["how"][0],
                                     "Press any key or tap the picture to end the show.")
                    self.assertIn("Drop an image on a quarter of the picture", texts["own"][0])
                    for name in ("intro", "how"):
                        self.assertTrue(texts[name][1] and texts[name][2],
                                        name + " is visible without scrolling")
                    for name in ("intro", "how", "own"):
                        self.assertGreaterEqual(texts[name][3], 14, name + "'s text size")
                    self.assertEqual(texts["titles"], 0, "no text only in a tooltip")
                    self.assertLessEqual(texts["scroll"][0], texts["scroll"][1])
            finally:
                self.normal_size()

    def test_on_a_phone_a_tap_ends_the_show_and_answers_the_prompt(self):
        self.at_size(390, 844, True)
        try:
            self.load()
            wait_for(lambda: self.presents() >= 5, "the wall")
            self.assertEqual(self.how(), "Press any key or tap the picture to end the show.")
            self.tap_screen()
            wait_for(lambda: self.page("runs_ended") == 1, "the end after a tap")
            self.assertEqual(self.page("last_status"), 0)
            self.assertTrue(self.how().startswith("The show has ended."), self.how())
            rows = self.driver.execute_script(ROWS_JS)
            self.assertEqual(rows[1]["text"].rstrip(), "TiVal")
            # The credits as large as the phone's width allows, and no smaller than 12 px:
            # their lines stand whole inside the screen, which scrolls to the other columns.
            credits = self.driver.execute_script("""
                const screen = document.getElementById('screen').getBoundingClientRect();
                const rows = document.querySelectorAll('#text .row');
                // The right edge of each credits line's text, its trailing blanks aside.
                const ends = [1, 3, 4].map((k) => {
                  const text = rows[k].textContent.trimEnd();
                  const probe = document.createRange();
                  const walker = document.createTreeWalker(rows[k], NodeFilter.SHOW_TEXT);
                  let node, seen = 0, right = 0;
                  while ((node = walker.nextNode())) {
                    const upto = Math.min(node.length, text.length - seen);
                    if (upto > 0) {
                      probe.setStart(node, 0);
                      probe.setEnd(node, upto);
                      right = Math.max(right, probe.getBoundingClientRect().right);
                    }
                    seen += node.length;
                  }
                  return right <= screen.right + 0.5;
                });
                return [parseFloat(getComputedStyle(document.getElementById('text')).fontSize),
                        ends];""")
            self.assertGreaterEqual(credits[0], 12, "the credits' text size")
            self.assertEqual(credits[1], [True, True, True], "the credits' lines in sight")
            self.load("?pictures=missing2")
            wait_for(lambda: "Hit any key" in self.output(), "the key prompt")
            self.assertTrue(self.how().startswith("There is no tival.gr2 among the show's "
                                                  "pictures"), self.how())
            # The prompt throws away keys struck during its pause: tap until one is taken.
            wait_for(lambda: self.tap_screen() or self.page("runs_ended") == 1 or
                     time.sleep(0.3), "the end after the prompt's tap")
            self.assertEqual(self.page("last_status"), 53)
        finally:
            self.normal_size()

    def test_keys_reach_the_show_without_a_click_into_the_page(self):
        self.load()
        wait_for(lambda: self.presents() >= 5, "the wall")
        # Focus on a button of the page, as after using it: the key still ends the show
        # and does not press the button.
        self.driver.execute_script("document.getElementById('again').focus();")
        self.press("\n")
        wait_for(lambda: self.page("runs_ended") == 1, "the end after Enter")
        time.sleep(0.3)
        self.assertFalse(self.page("running"), "the focused button was not pressed")

    def layout(self):
        return self.driver.execute_script("""
            const box = (id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return [r.left, r.top, r.width, r.height];
            };
            const controls = Array.from(document.querySelectorAll('button, .pick'))
              .filter((e) => e.getClientRects().length > 0)
              .map((e) => { const r = e.getBoundingClientRect();
                            return [e.textContent.trim(), r.top, r.bottom, r.width, r.height]; });
            const panel = document.getElementById('panel');
            return {screen: box('screen'), output: box('output'), notice: box('notice'),
                    controls, height: innerHeight,
                    panel: [panel.scrollHeight, panel.clientHeight,
                            getComputedStyle(panel).overflowY],
                    page: document.documentElement.scrollHeight};""")

    def test_no_empty_box_the_picture_stays_and_every_control_is_in_reach(self):
        for width, height, mobile in ((1280, 800, False), (390, 844, True)):
            self.at_size(width, height, mobile)
            try:
                self.load()
                quiet = self.layout()
                self.load("?pictures=missing2")
                wait_for(lambda: "Hit any key" in self.output(), "the report")
                self.driver.find_element("id", "choose").send_keys(
                    "\n".join(os.path.join(ENV.root, name) for name in ("tival.gr0", "tival.js")))
                wait_for(lambda: self.page("notice"), "the refusal")
                busy = self.layout()
                with self.subTest(size="%d x %d" % (width, height)):
                    self.assertEqual(quiet["output"][2:], [0, 0], "an empty box takes room")
                    self.assertEqual(quiet["notice"][2:], [0, 0], "an empty notice takes room")
                    self.assertGreater(busy["output"][3], 0)
                    self.assertGreater(busy["notice"][3], 0)
                    self.assertEqual(busy["screen"], quiet["screen"], "the picture moved")
                    for state in (quiet, busy):
                        for name, top, bottom, w, h in state["controls"]:
                            self.assertGreaterEqual(min(w, h), 44, name + ": a touch target")
                    if not mobile:
                        for state in (quiet, busy):
                            self.assertLessEqual(state["page"], state["height"], "the page scrolls")
                            self.assertTrue(state["panel"][2] == "visible" or
                                            state["panel"][0] <= state["panel"][1],
                                            "the panel scrolls on its own")
                            for name, top, bottom, w, h in state["controls"]:
                                self.assertLessEqual(bottom, state["height"] + 0.5,
                                                     name + " is out of sight")
                    else:
                        # The picture and the buttons for one's own pictures in the first
                        # screen, when no message takes room.
                        for name, top, bottom, w, h in quiet["controls"]:
                            if name in ("Top left", "Top right", "Bottom left", "Bottom right",
                                        "The whole wall"):
                                self.assertLessEqual(bottom, height + 0.5, name)
            finally:
                self.normal_size()

    def small_texts(self):
        """The visible texts of the page smaller than 12 CSS px, with their sizes."""
        return self.driver.execute_script("""
            const small = [];
            const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            let node;
            while ((node = walker.nextNode())) {
              const element = node.parentElement;
              if (node.textContent.trim() === '' || element.closest('script, style')) continue;
              if (element.getClientRects().length === 0) continue;
              const size = parseFloat(getComputedStyle(element).fontSize);
              if (size < 12) small.push([node.textContent.trim().slice(0, 30), size]);
            }
            return small;""")

    def test_on_a_phone_every_text_is_at_least_12_px_in_every_state(self):
        self.at_size(390, 844, True)
        try:
            self.load()
            wait_for(lambda: self.presents() >= 5, "the wall")
            self.assertEqual(self.small_texts(), [], "showing")
            self.tap_screen()
            wait_for(lambda: self.page("runs_ended") == 1, "the credits")
            self.assertEqual(self.small_texts(), [], "the credits")
            self.load("?pictures=missing2")
            wait_for(lambda: "Hit any key" in self.output(), "the report")
            self.assertEqual(self.small_texts(), [], "a report")
        finally:
            self.normal_size()

    # --- your own pictures, quarter by quarter ---------------------------------------------

    def reference_images(self, order):
        """The test's four images, written in the served folder, and the base frame that
        tival-pic makes of each, in the order given."""
        folder = os.path.join(ENV.root, "images")
        os.makedirs(folder, exist_ok=True)
        images = {
            "a.png": (160, 100, lambda x, y: PALETTE[(x // 10 + y // 7) % 16]),
            "b.png": (200, 150, lambda x, y: (x * 255 // 199, y * 255 // 149, 128)),
            "c.png": (97, 61, lambda x, y: ((x * 37 + y * 11) % 256, (x * y) % 256,
                                            (y * 53) % 256)),
            "d.png": (320, 240, lambda x, y: (255 - x * 255 // 319, 40, y * 255 // 239)),
        }
        paths, made = [], []
        for name in order:
            width, height, pixel = images[name]
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                write_png(path, width, height, pixel)
            reference = path + ".gr"
            subprocess.run([ENV.tival_pic, "make", path, path, "-o", reference, "--force"],
                           check=True)
            with open(reference, "rb") as file:
                made.append(file.read())
            paths.append(path)
        return paths, made

    def drop(self, urls, names, x_share, y_share):
        """Drops the served files under the names at a point of the screen (shares of
        its width and height), as a drag from the desktop does."""
        self.driver.execute_script("""
            const [urls, names, xs, ys] = arguments;
            const s = document.getElementById('screen').getBoundingClientRect();
            Promise.all(urls.map((u) => fetch(u).then((r) => r.arrayBuffer()))).then((files) => {
              const dropped = new DataTransfer();
              files.forEach((bytes, i) => dropped.items.add(new File([bytes], names[i])));
              document.getElementById('screen').dispatchEvent(new DragEvent('drop', {
                  dataTransfer: dropped, bubbles: true, cancelable: true,
                  clientX: s.left + s.width * xs, clientY: s.top + s.height * ys}));
            });""", urls, names, x_share, y_share)

    def test_an_image_dropped_on_the_bottom_right_changes_only_that_quarter(self):
        self.load()
        wait_for(lambda: self.presents() >= 5, "the first wall")
        ended = self.page("runs_ended")
        _, made = self.reference_images(["a.png"])
        self.drop(["images/a.png"], ["a.png"], 0.8, 0.9)
        wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running") and
                 self.presents() >= 5, "the show with the dropped image")
        demo = ENV.frames()
        canvas = self.canvas()
        for quarter in range(3):
            self.assertIn(quarter_of(canvas, quarter), [frame_rgba(frame) for frame in demo[quarter]],
                          "quarter %d is the demo's" % (quarter + 1))
        # One image is base and alternate alike: quarter 4 shows it whether it blinks or not.
        self.assertEqual(quarter_of(canvas, 3), frame_rgba(decode_picture(made[0])[0]))
        files = self.driver.execute_script(
            "return window.tival_page.files.map((f) => f && btoa(String.fromCharCode(...f)));")
        self.assertEqual(base64.b64decode(files[3]), made[0])
        for quarter in range(3):
            with open(os.path.join(ENV.root, NAMES[quarter]), "rb") as file:
                self.assertEqual(base64.b64decode(files[quarter]), file.read())

    def test_on_a_phone_four_images_in_the_order_chosen_downloaded_in_one_zip(self):
        self.at_size(390, 844, True)
        try:
            self.load()
            order = ["d.png", "b.png", "a.png", "c.png"]  # not the order of their names
            paths, made = self.reference_images(order)
            ended = self.page("runs_ended")
            self.driver.find_element("id", "choose").send_keys("\n".join(paths))
            wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running") and
                     self.presents() >= 5, "the show of the chosen images")
            canvas = self.canvas()
            for quarter in range(4):
                self.assertEqual(quarter_of(canvas, quarter), frame_rgba(decode_picture(made[quarter])[0]),
                                 "quarter %d, from %s" % (quarter + 1, order[quarter]))
            for name in os.listdir(ENV.downloads):
                os.unlink(os.path.join(ENV.downloads, name))
            self.driver.find_element("id", "download").click()
            # One download, a ZIP of the four, which unpacks to what tival-pic make writes.
            archive = os.path.join(ENV.downloads, "tival-pictures.zip")
            wait_for(lambda: os.path.exists(archive) and zipfile.is_zipfile(archive),
                     "the one download")
            self.assertEqual(os.listdir(ENV.downloads), ["tival-pictures.zip"])
            self.assertIn("tival-pictures.zip", self.driver.find_element("id", "notice").text)
            with zipfile.ZipFile(archive) as unpacked:
                self.assertIsNone(unpacked.testzip(), "every entry's CRC holds")
                self.assertEqual(unpacked.namelist(), NAMES)
                for quarter, info in enumerate(unpacked.infolist()):
                    self.assertEqual(unpacked.read(info), made[quarter],
                                     "%s is what tival-pic make writes" % NAMES[quarter])
                    self.assertEqual(info.external_attr >> 16, 0o100644, NAMES[quarter])
            if shutil.which("unzip"):
                listed = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True)
                self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        finally:
            self.normal_size()

    def test_two_images_chosen_for_a_quarter_are_its_base_and_alternate_in_that_order(self):
        self.load()
        (c_path, a_path), _ = self.reference_images(["c.png", "a.png"])
        made = os.path.join(ENV.root, "images", "c-then-a.gr")
        subprocess.run([ENV.tival_pic, "make", c_path, a_path, "-o", made, "--force"], check=True)
        with open(made, "rb") as file:
            expected = file.read()
        ended = self.page("runs_ended")
        self.driver.find_element("css selector", "input[data-quarter='1']").send_keys(
            c_path + "\n" + a_path)
        wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running"),
                 "the show with the quarter's two images")
        files = self.driver.execute_script(
            "return window.tival_page.files.map((f) => f && btoa(String.fromCharCode(...f)));")
        self.assertEqual(base64.b64decode(files[1]), expected)
        self.assertEqual(self.page("notice"), "")

    def test_dropped_files_are_read_only_as_far_as_the_show_reads(self):
        self.load()
        folder = os.path.join(ENV.root, "large")
        os.makedirs(folder, exist_ok=True)
        # A picture file of 300 MB (sparse, after the demo file's bytes) and an image file
        # of 150 MB: neither is read whole.
        huge = os.path.join(folder, "tival.gr1")
        with open(os.path.join(ENV.root, "tival.gr1"), "rb") as source, open(huge, "wb") as out:
            out.write(source.read())
            out.truncate(300 * 1000 * 1000)
        ended = self.page("runs_ended")
        self.driver.find_element("css selector", "input[data-quarter='1']").send_keys(huge)
        wait_for(lambda: self.page("runs_ended") == ended + 1 and self.page("running"),
                 "the show with the large picture file")
        self.assertEqual(self.driver.execute_script("return window.tival_page.files[1].length;"),
                         65542)
        big = os.path.join(folder, "big.png")
        with open(big, "wb") as out:
            out.truncate(150 * 1000 * 1000)
        # A small file of many pixels: 8000 x 6000 grey, refused before it is decoded.
        bomb = os.path.join(folder, "bomb.png")
        write_png(bomb, 8000, 6000, None, raw=b"\x00" * (8001 * 6000), colour_type=0)
        cases = [(big, "big.png: the file is larger than 100 MB, more than the page takes."),
                 (bomb, "bomb.png: the image is 8000 x 6000 pixels, more than the page's "
                        "40 megapixels.")]
        for path, notice in cases:
            with self.subTest(file=os.path.basename(path)):
                self.driver.find_element("css selector", "input[data-quarter='2']").send_keys(path)
                wait_for(lambda: self.page("notice") == notice, "the notice for " + path, 20)
                self.assertTrue(self.page("running"), "the show goes on")
        self.assertLess(self.driver.execute_script(
            "return window.Module.HEAPU8.length;"), 64 * 1000 * 1000)

    # --- ?pictures= ------------------------------------------------------------------------

    def test_pictures_from_the_server_are_read_only_as_far_as_the_show_reads(self):
        # tival.gr1 is the demo file followed by zeros that never end.
        self.load("?pictures=endless/")
        wait_for(lambda: self.presents() >= 5, "the wall")
        self.assertIn(self.shown_frames(self.canvas(), ENV.frames()), WALLS)
        self.assertEqual(self.driver.execute_script("return window.tival_page.files[1].length;"),
                         65542)

    def test_pictures_from_elsewhere_are_refused_with_a_notice(self):
        other = ENV.other.server_address[1]
        refused = ["http://127.0.0.1:%d/" % other, "//127.0.0.1:%d/" % other,
                   "\\\\127.0.0.1:%d\\" % other, "/\\127.0.0.1:%d/" % other,
                   "javascript:alert(1)", "http://[", "http://%zz/", "data:,x"]
        from urllib.parse import quote
        demo = ENV.frames()
        for value in refused:
            with self.subTest(pictures=value):
                CountingHandler.requests.clear()
                self.load("?pictures=" + quote(value, safe=""))
                wait_for(lambda: self.presents() >= 5, "the page's own wall")
                self.assertIn("?pictures= takes only a folder of this page's own server",
                              self.page("notice"))
                self.assertIn(self.shown_frames(self.canvas(), demo), WALLS)
                self.assertEqual(CountingHandler.requests, [], "another host was asked")

    # --- share it --------------------------------------------------------------------------

    def plays_from_disk(self, path):
        """Opens the saved show from file:// in a fresh browser with no network: the wall
        pixel for pixel, then a blink; saves it again, and gives the file's path."""
        profile = tempfile.mkdtemp(prefix="tival-chromium-")
        downloads = tempfile.mkdtemp(prefix="tival-downloads-", dir=ENV.root)
        driver = start_browser(profile, downloads)
        try:
            offline(driver)
            driver.get("file://" + path)
            get = lambda field: driver.execute_script(
                "return window.tival_page && window.tival_page[arguments[0]];", field)
            wait_for(lambda: (get("frames") or 0) >= 5, "the saved show's wall")
            demo = ENV.frames()
            canvas = base64.b64decode(driver.execute_script(SNAPSHOT_JS))
            self.assertIn(self.shown_frames(canvas, demo), WALLS)
            seen = set()
            deadline = time.monotonic() + 30
            while seen != {"base", "alternate"} and time.monotonic() < deadline:
                canvas = base64.b64decode(driver.execute_script(SNAPSHOT_JS))
                seen.update(shown for shown in self.shown_frames(canvas, demo) if shown)
            self.assertEqual(seen, {"base", "alternate"}, "the saved show blinks")
            self.assertFalse(driver.find_element("id", "gif").is_displayed())
            driver.find_element("id", "save").click()
            again = os.path.join(downloads, "tival-show.html")
            wait_for(lambda: os.path.exists(again) and os.path.getsize(again) > 0,
                     "the show saved from the disk")
            return again
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)

    def test_on_a_phone_the_saved_show_is_tival_pic_bundles_file_and_plays_offline(self):
        self.at_size(390, 844, True)
        try:
            self.load()
            for name in os.listdir(ENV.downloads):
                os.unlink(os.path.join(ENV.downloads, name))
            self.driver.find_element("id", "save").click()
            saved = os.path.join(ENV.downloads, "tival-show.html")
            wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, "the saved show")
            bundled = os.path.join(ENV.root, "bundled.html")
            result = subprocess.run([ENV.tival_pic, "bundle", ENV.root, "-o", bundled, "--web",
                                     ENV.web_dir, "--force"], check=True, capture_output=True,
                                    text=True)
            size = os.path.getsize(bundled)
            self.assertEqual((result.stdout, result.stderr), ("", ""), "a success prints nothing")
            print("\nsaved show %d bytes, tival-pic bundle %d bytes (goal under %d)" %
                  (os.path.getsize(saved), size, BUNDLE_GOAL_BYTES), file=sys.stderr)
            self.assertLess(size, BUNDLE_GOAL_BYTES)
            # Both hold the same parts: the page, its script and WebAssembly, the four files.
            expected = []
            for name in ("tival.html", "tival.js", "tival.wasm"):
                with open(os.path.join(ENV.web_dir, name), "rb") as file:
                    expected.append(file.read())
            for name in NAMES:
                with open(os.path.join(ENV.root, name), "rb") as file:
                    expected.append(file.read())
            self.assertEqual(bundle_parts(saved), expected)
            self.assertEqual(bundle_parts(bundled), expected)
            with open(saved, "rb") as page_file, open(bundled, "rb") as tool_file:
                self.assertTrue(page_file.read() == tool_file.read(),
                                "Save this show writes other bytes than tival-pic bundle")
            # To standard output the page goes alone, the same bytes, and nothing else is said.
            piped = subprocess.run([ENV.tival_pic, "bundle", ENV.root, "-o", "-", "--web",
                                    ENV.web_dir], check=True, capture_output=True)
            with open(bundled, "rb") as file:
                self.assertEqual(piped.stdout, file.read())
            self.assertEqual(piped.stderr, b"")
            for path in (saved, bundled):
                with self.subTest(show=os.path.basename(path)):
                    # Saved again from the disk, the show holds the same parts.
                    self.assertEqual(bundle_parts(self.plays_from_disk(path)), expected)
        finally:
            self.normal_size()

    def test_the_saved_gif_has_the_frames_and_delays_of_tival_pic_record(self):
        if not os.path.isfile(os.path.join(ENV.web_dir, "record_worker.js")):
            self.skipTest("no record_worker.js in the site: the page has no recorder")
        self.load()
        button = self.driver.find_element("id", "gif")
        wait_for(button.is_displayed, "the Save as GIF button")
        for name in os.listdir(ENV.downloads):
            os.unlink(os.path.join(ENV.downloads, name))
        button.click()
        saved = os.path.join(ENV.downloads, "tival-show.gif")
        wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, "the saved GIF")
        recorded = os.path.join(ENV.root, "recorded.gif")
        subprocess.run([ENV.tival_pic, "record", ENV.root, "-o", recorded, "--force"],
                       check=True)
        with open(saved, "rb") as page_gif, open(recorded, "rb") as tool_gif:
            page_frames, tool_frames = decode_gif(page_gif.read()), decode_gif(tool_gif.read())
        self.assertEqual([delay for _, delay in page_frames], [delay for _, delay in tool_frames])
        self.assertTrue(page_frames == tool_frames, "the frames differ from tival-pic record's")
        self.assertGreater(len({frame for frame, _ in page_frames}), 2, "the GIF blinks")

class BundleTest(unittest.TestCase):
    def test_bundle_holds_in_memory_little_more_than_what_it_writes(self):
        folder = tempfile.mkdtemp(prefix="tival-bundle-")
        out = os.path.join(folder, "show.html")
        # The peak memory of the child, as its parent (a fresh interpreter) sees it.
        measure = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, "
                   "stdout=subprocess.DEVNULL); "
                   "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        try:
            peak_kb = int(subprocess.run(
                [sys.executable, "-c", measure, ENV.tival_pic, "bundle", ENV.root, "-o", out,
                 "--web", ENV.web_dir], check=True, capture_output=True, text=True).stdout)
        finally:
            shutil.rmtree(folder)
        print("tival-pic bundle: peak %d KB" % peak_kb)
        self.assertLess(peak_kb, 100 * 1024)

    def test_bundle_refuses_what_it_cannot_make_in_one_line(self):
        empty = tempfile.mkdtemp(prefix="tival-empty-")
        out = os.path.join(empty, "show.html")
        try:
            cases = [
                ("no picture files", [empty, "-o", out, "--web", ENV.web_dir], 1,
                 r"^tival-pic: .*/tival\.gr0: missing; the show would stop with \"File not found\"\n$"),
                ("no page files", [ENV.root, "-o", out, "--web", empty], 1,
                 r"^tival-pic: .*: no tival\.html, tival\.js and tival\.wasm there\n$"),
                ("two folders", [ENV.root, empty, "-o", out], 2,
                 r"^tival-pic: bundle takes at most one directory\n"),
                ("no output", [ENV.root], 2, r"^tival-pic: .*-o"),
            ]
            for name, arguments, status, message in cases:
                with self.subTest(case=name):
                    result = subprocess.run([ENV.tival_pic, "bundle"] + arguments,
                                            capture_output=True, text=True)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertRegex(result.stderr, message)
                    self.assertFalse(os.path.exists(out), "nothing written")
        finally:
            shutil.rmtree(empty, ignore_errors=True)


class SiteTest(unittest.TestCase):
    def test_the_site_holds_only_what_a_web_server_needs(self):
        files = set(os.listdir(ENV.web_dir))
        # The recorder for "Save as GIF" is there with both its files or not at all.
        self.assertEqual(files - RECORDER_FILES, SITE_FILES)
        self.assertIn(files & RECORDER_FILES, (set(), RECORDER_FILES))


# Injected before any script of a page: notes performance.now() (from the start of the
# navigation) when the first frame that shows the drawn wall has been painted. The check
# runs in each animation frame; the message it posts is handled after that frame's
# rendering, which includes the paint, so the time is that of the paint, not of the
# callback before it.
PAINT_JS = """
(() => {
  const drawn = () => (window.tival_page && window.tival_page.frames >= 5) ||
      window.plain_drawn === true;
  const channel = new MessageChannel();
  window.bench_painted = new Promise((painted) => {
    channel.port1.onmessage = () => {
      if (window.bench_paint_ms === undefined) window.bench_paint_ms = performance.now();
      painted(window.bench_paint_ms);
    };
  });
  const frame = () => {
    if (drawn()) channel.port2.postMessage(0); else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();
"""

# The peer of the page's first visit: a plain page that draws one image of the wall.
PLAIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>wall</title></head>
<body style="margin:0; background:#000">
<canvas id="wall" width="320" height="200"
        style="width:960px; height:600px; image-rendering:pixelated"></canvas>
<script>
const image = new Image();
image.onload = () => {
  document.getElementById("wall").getContext("2d").drawImage(image, 0, 0);
  window.plain_drawn = true;
};
image.src = "wall.png";
</script>
</body></html>
"""
FIRST_VISIT_RATIO_GOAL = 1.5
# The floors of the two waits, in the same browser: a page that draws one quarter of the
# wall again every 0.3 s, as the show's blink does, and the plain page once it is drawn,
# a static page with nothing to do.
BLINK_JS = """<script>
const blinking = document.getElementById("wall").getContext("2d");
let quarter = 0;
setInterval(() => {
  blinking.fillStyle = quarter % 3 ? "#0000aa" : "#aa0000";
  blinking.fillRect((quarter % 2) * 160, (quarter >> 1) * 100, 160, 100);
  quarter = (quarter + 1) % 4;
}, 300);
</script>"""
FIRST_VISITS = 11
BROWSER_SETTLE_S = 0.5

# What the page does that the plain page does not, step by step: the plain page that also
# fetches the page's six files as the page does (its script, its WebAssembly, the four
# picture files), and that also compiles the WebAssembly and starts the runtime on it, as
# the page's head does, but runs no show and lays out no words.
PAGE_FETCHES_JS = """<script>
const files = ["tival.js", "tival.wasm", "tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"].map(
    (name) => fetch(name, { cache: "no-store" }).then((response) => response.arrayBuffer()));
</script>"""
PAGE_RUNTIME_JS = """<script>
const pictures = ["tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"].map(
    (name) => fetch(name, { cache: "no-store" }).then((response) => response.arrayBuffer()));
const compiled = WebAssembly.compileStreaming(fetch("tival.wasm"));
window.Module = { noInitialRun: true, instantiateWasm: (imports, receive) => {
  compiled.then((module) => WebAssembly.instantiate(module, imports))
    .then((instance) => receive(instance, null));
  return {};
} };
const script = document.createElement("script");
script.src = "tival.js";
document.head.appendChild(script);
</script>"""


# Where a first visit's time went, in ms from the start of the navigation: the page in,
# its script, WebAssembly and picture files in, the first paint (the page's words), the
# show's first frame and its wall.
STAGES_JS = """
const stages = {};
const navigation = performance.getEntriesByType('navigation')[0];
stages['page in'] = navigation.responseEnd;
stages['page read'] = navigation.domContentLoadedEventStart;
for (const entry of performance.getEntriesByType('resource')) {
  const name = entry.name.split('/').pop();
  if (/^tival\\.(js|wasm|gr3)$/.test(name)) stages[name + ' in'] = entry.responseEnd;
}
for (const entry of performance.getEntriesByType('paint')) {
  if (entry.name === 'first-paint') stages['first paint'] = entry.startTime;
}
const page = window.tival_page;
if (page && page.frames_ms.length >= 5) {
  stages['first frame'] = page.frames_ms[0];
  stages['wall drawn'] = page.frames_ms[4];
}
return stages;
"""


def first_visit_ms(url, stages=None):
    """A browser with a profile of its own, never used: the page's first visit, from the
    start of the navigation to the wall painted; the stages of STAGES_JS go to `stages`."""
    profile = tempfile.mkdtemp(prefix="tival-chromium-bench-")
    driver = start_browser(profile)
    try:
        # A visitor's browser is running already: the visit starts once this one has
        # done the work of its own start (its start page, its spare renderer).
        time.sleep(BROWSER_SETTLE_S)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PAINT_JS})
        driver.set_script_timeout(60)
        driver.get(url)
        # One call that answers at the paint: asking again and again would run in the
        # page's main thread, on the processor the visit is timed on.
        painted = driver.execute_async_script(
            "window.bench_painted.then(arguments[arguments.length - 1]);")
        if stages is not None:
            stages.append(dict(driver.execute_script(STAGES_JS), **{"wall painted": painted}))
        return painted
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def busy_share(metrics, seconds=10.0):
    """The share of time the page's main thread is busy over the next seconds, after one
    to settle."""
    time.sleep(1.0)
    before = metrics()
    time.sleep(seconds)
    after = metrics()
    return ((after["TaskDuration"] - before["TaskDuration"]) /
            (after["Timestamp"] - before["Timestamp"]))


def report_wait_busy(driver, metrics):
    """The share of time the main thread is busy while a report waits for its key: the
    page waits on events, so about what a static page costs."""
    driver.get(ENV.url("?pictures=missing2"))
    wait_for(lambda: "Hit any key" in driver.find_element("id", "output").text, "the report")
    return busy_share(metrics)


def floor_busy(driver, metrics, name):
    """The same share for one of the floor pages, once it has drawn the wall."""
    driver.get(ENV.url(page=name))
    wait_for(lambda: driver.execute_script("return window.plain_drawn === true;"), name)
    return busy_share(metrics)


def measure():
    """The figures of the benchmark mode; False when a goal is missed."""
    wasm_bytes = os.path.getsize(os.path.join(ENV.web_dir, "tival.wasm"))
    subprocess.run([ENV.tival_pic, "wall", ENV.root, "-o", os.path.join(ENV.root, "wall.png")],
                   check=True, stdout=subprocess.DEVNULL)
    steps = (("plain_fetches.html", PAGE_FETCHES_JS), ("plain_runtime.html", PAGE_RUNTIME_JS))
    pages = [("plain.html", PLAIN_PAGE),
             ("blink.html", PLAIN_PAGE.replace("</body>", BLINK_JS + "\n</body>", 1))]
    pages += [(name, PLAIN_PAGE.replace("<body", script + "\n<body", 1)) for name, script in steps]
    for name, page in pages:
        with open(os.path.join(ENV.root, name), "w") as file:
            file.write(page)
    # The page and every page it is compared with come from the same server, one as a
    # visitor meets: keep-alive, and not on the processor the browser is timed on.
    server, port = start_bench_server(ENV.root)
    try:
        base = "http://127.0.0.1:%d/" % port
        step_ms = [[] for _ in steps]
        # Taken in turns, so that all meet the same moments of the machine.
        walls, plains, stages = [], [], []
        for _ in range(FIRST_VISITS):
            walls.append(first_visit_ms(base + "tival.html", stages))
            plains.append(first_visit_ms(base + "plain.html"))
            for (name, _), times in zip(steps, step_ms):
                times.append(first_visit_ms(base + name))
    finally:
        server.stdin.close()
        server.wait()
    driver = ENV.driver
    driver.get(ENV.url())
    wait_for(lambda: driver.execute_script(
        "return window.tival_page && window.tival_page.wall_ms;"), "the wall")
    driver.execute_cdp_cmd("Performance.enable", {})

    def metrics():
        values = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {m["name"]: m["value"] for m in values}

    busy = busy_share(metrics)
    blink_busy = floor_busy(driver, metrics, "blink.html")
    static_busy = floor_busy(driver, metrics, "plain.html")
    wall_ms, plain_ms = statistics.median(walls), statistics.median(plains)
    ratio = wall_ms / plain_ms
    waiting = report_wait_busy(driver, metrics)
    print("tival.wasm: %d bytes (goal under %d)" % (wasm_bytes, WASM_GOAL_BYTES))
    print("first visit, fresh profile, navigation to the wall painted: median %.0f ms "
          "(%.0f to %.0f) of %d; a plain page drawing one image of the wall: median %.0f ms "
          "(%.0f to %.0f); %.2f x (goal at most %.1f x)" %
          (wall_ms, min(walls), max(walls), FIRST_VISITS, plain_ms, min(plains), max(plains), ratio,
           FIRST_VISIT_RATIO_GOAL))
    print("the same turn by turn (each visit of the page over the plain page's next to it): "
          "median %.2f x" % statistics.median(wall / plain for wall, plain in zip(walls, plains)))
    print("the plain page as well fetching the page's six files: median %.0f ms; and starting "
          "the page's runtime: median %.0f ms" % tuple(statistics.median(t) for t in step_ms))
    medians = {name: statistics.median(run[name] for run in stages)
               for name in stages[0] if all(name in run for run in stages)}
    print("where the page's first visit goes (median ms from the navigation): " +
          ", ".join("%s %.0f" % (name, ms)
                    for name, ms in sorted(medians.items(), key=lambda item: item[1])))
    print("main thread busy while the show waits: %.2f %% (goal under %.0f %%); a page drawing "
          "one quarter every 0.3 s: %.2f %%; %.2f x" %
          (busy * 100, BUSY_GOAL * 100, blink_busy * 100, busy / max(blink_busy, 1e-9)))
    waiting_ratio = waiting / max(static_busy, 1e-9)
    print("main thread busy while a report waits for its key: %.3f %%; the plain page once "
          "drawn: %.3f %%; %.2f x (goal at most %.1f x)" %
          (waiting * 100, static_busy * 100, waiting_ratio, REPORT_WAIT_BUSY_RATIO_GOAL))
    return (wasm_bytes < WASM_GOAL_BYTES and wall_ms < WALL_GOAL_MS and busy < BUSY_GOAL and
            ratio <= FIRST_VISIT_RATIO_GOAL and waiting_ratio <= REPORT_WAIT_BUSY_RATIO_GOAL)


class SizeTest(unittest.TestCase):
    def test_wasm_is_small(self):
        size = os.path.getsize(os.path.join(ENV.web_dir, "tival.wasm"))
        self.assertLess(size, WASM_GOAL_BYTES)


def main():
    global ENV
    if sys.argv[1:2] == ["--serve"]:
        serve(sys.argv[2])
        return 0
    for reason in (find_browser(), missing_page()):
        if reason is not None:
            print("SKIPPED: web page tests: " + reason)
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
