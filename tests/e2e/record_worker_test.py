#!/usr/bin/env python3
"""The web page's recorder worker in headless Chromium, against tival-pic record.

The worker (record_worker.js and .wasm, as the web build makes them) is served from a
temporary folder on 127.0.0.1 with picture files that tival-pic writes; the GIF it
answers must be byte for byte the GIF that `tival-pic record` writes for the same files
and blinks, and its errors must say what went wrong.

Environment: TIVAL_WEB_DIR, the folder that the web build wrote; TIVAL_PIC, the tival-pic
binary. Exits 77 (skipped, with the reason on standard output) when no browser is there
or the page was not built; a built page without the worker is a failure, with what to run.
"""

import base64
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from browser_support import QuietHandler, find_browser, missing_page, start_browser

SKIPPED = 77
NAMES = ["tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"]
WORKER_FILES = ["record_worker.js", "record_worker.wasm"]


# Posts messages to one fresh worker, all at once before it is ready, and answers with
# its replies in order: each the GIF in base64, or the error. Each message names files
# of the served folder, fetched as ArrayBuffers, and the blinks (null: none given).
RECORD_JS = """
const [messages, done] = arguments;
(async () => {
  const worker = new Worker('record_worker.js');
  const replies = [];
  worker.onerror = (event) => done([{error: 'worker: ' + event.message}]);
  worker.onmessage = (event) => {
    if (event.data.error !== undefined) {
      replies.push({error: event.data.error});
    } else {
      const bytes = new Uint8Array(event.data.gif);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      replies.push({gif: btoa(text)});
    }
    if (replies.length === messages.length) { worker.terminate(); done(replies); }
  };
  for (const [pictures, blinks] of messages) {
    const buffers = [];
    for (const name of pictures) buffers.push(await (await fetch(name)).arrayBuffer());
    const message = {pictures: buffers};
    if (blinks !== null) message.blinks = blinks;
    worker.postMessage(message, buffers);
  }
})().catch((error) => done([{error: 'page: ' + error}]));
"""


class RecordWorkerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        web_dir = os.environ["TIVAL_WEB_DIR"]
        cls.tool = os.environ["TIVAL_PIC"]
        cls.root = tempfile.mkdtemp(prefix="tival-record-worker-")
        for name in WORKER_FILES:
            path = os.path.join(web_dir, name)
            if not os.path.exists(path):
                raise AssertionError("%s is missing: build the page first (make web-page)" % path)
            shutil.copy(path, cls.root)
        with open(os.path.join(cls.root, "index.html"), "w") as page:
            page.write("<!doctype html><title>recorder</title>")
        subprocess.run([cls.tool, "demo", cls.root, "--force"], check=True,
                       stdout=subprocess.DEVNULL)
        # A broken second picture: the first 20 bytes of the real one.
        with open(os.path.join(cls.root, "tival.gr1"), "rb") as whole:
            with open(os.path.join(cls.root, "short.gr1"), "wb") as cut:
                cut.write(whole.read(20))
        handler = functools.partial(QuietHandler, directory=cls.root)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.profile = tempfile.mkdtemp(prefix="tival-record-worker-profile-")
        cls.browser = start_browser(cls.profile)
        cls.browser.set_script_timeout(120)
        cls.browser.get("http://127.0.0.1:%d/index.html" % cls.server.server_address[1])

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.root, ignore_errors=True)

    def record_in_page(self, pictures, blinks):
        return self.browser.execute_async_script(RECORD_JS, [[pictures, blinks]])[0]

    def record_with_tool(self, folder, blinks):
        out = os.path.join(tempfile.mkdtemp(prefix="tival-record-worker-gif-"), "show.gif")
        arguments = [self.tool, "record", folder, "-o", out]
        if blinks is not None:
            arguments += ["--blinks", str(blinks)]
        run = subprocess.run(arguments, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, "rb") as gif:
            data = gif.read()
        shutil.rmtree(os.path.dirname(out))
        return data

    def test_the_gif_is_tival_pic_records_byte_for_byte(self):
        for blinks in (None, 3, 60):
            with self.subTest(blinks=blinks):
                reply = self.record_in_page(NAMES, blinks)
                self.assertNotIn("error", reply)
                page_gif = base64.b64decode(reply["gif"])
                tool_gif = self.record_with_tool(self.root, blinks)
                self.assertEqual(len(page_gif), len(tool_gif))
                self.assertTrue(page_gif == tool_gif, "the page's GIF differs from tival-pic's")
                print("blinks %s: %d bytes, the same" % (blinks, len(page_gif)))

    def test_one_worker_answers_each_message_in_turn(self):
        replies = self.browser.execute_async_script(
            RECORD_JS, [[NAMES, 5], [NAMES[:2], None], [NAMES, 2]])
        self.assertEqual(base64.b64decode(replies[0]["gif"]), self.record_with_tool(self.root, 5))
        self.assertIn("error", replies[1])
        self.assertEqual(base64.b64decode(replies[2]["gif"]), self.record_with_tool(self.root, 2))

    def test_errors_in_words(self):
        folder = tempfile.mkdtemp(prefix="tival-record-worker-short-")
        try:
            for k, name in enumerate(NAMES):
                shutil.copy(os.path.join(self.root, "short.gr1" if k == 1 else name),
                            os.path.join(folder, name))
            run = subprocess.run([self.tool, "record", folder, "-o", folder + "/x.gif"],
                                 capture_output=True, text=True)
        finally:
            shutil.rmtree(folder)
        tool_words = run.stderr.strip().splitlines()[0]
        cases = [
            (["tival.gr0", "short.gr1", "tival.gr2", "tival.gr3"], None, "tival.gr1: "),
            (NAMES[:3], None, "a recording needs the four picture files"),
            (NAMES, 0, "blinks must be a whole number from 1 to 500"),
            (NAMES, 501, "blinks must be a whole number from 1 to 500"),
            (NAMES, 2.5, "blinks must be a whole number from 1 to 500"),
        ]
        for pictures, blinks, words in cases:
            with self.subTest(pictures=pictures, blinks=blinks):
                reply = self.record_in_page(pictures, blinks)
                self.assertNotIn("gif", reply)
                self.assertTrue(reply["error"].startswith(words), reply["error"])
        # The show's own message, as tival-pic gives it after the folder.
        reply = self.record_in_page(cases[0][0], None)
        self.assertIn(reply["error"], tool_words)


def main():
    reason = find_browser()
    if reason is not None:
        print("SKIPPED: no browser for the recorder worker test: " + reason)
        return SKIPPED
    reason = missing_page()
    if reason is not None:
        print("SKIPPED: recorder worker test: " + reason)
        return SKIPPED
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
