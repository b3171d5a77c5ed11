// The recorder worker's messages. The page posts
//   {pictures: [four ArrayBuffers: tival.gr0 ... tival.gr3], blinks: optional, 1 to 500}
// and gets back {gif: ArrayBuffer} or {error: "what went wrong"}. Messages that come
// before the WebAssembly is ready wait for it, and are answered in order.
var Module = typeof Module !== "undefined" ? Module : {};
(function () {
  var waiting = [];
  var ready = false;
  var defaultBlinks = 20; // as tival-pic record
  var mostBlinks = 500;

  function fail(message) {
    self.postMessage({ error: message });
  }

  function record(data) {
    var pictures = data && data.pictures;
    if (!Array.isArray(pictures) || pictures.length !== 4 ||
        !pictures.every(function (p) { return p instanceof ArrayBuffer; })) {
      fail("a recording needs the four picture files, tival.gr0 to tival.gr3, as ArrayBuffers");
      return;
    }
    var blinks = data.blinks === undefined ? defaultBlinks : data.blinks;
    if (!Number.isInteger(blinks) || blinks < 1 || blinks > mostBlinks) {
      fail("blinks must be a whole number from 1 to " + mostBlinks);
      return;
    }
    try {
      // A folder of the four files alone, as tival-pic record reads one.
      if (!FS.analyzePath("/show").exists) FS.mkdir("/show");
      for (var k = 0; k < 4; ++k) {
        FS.writeFile("/show/tival.gr" + k, new Uint8Array(pictures[k]));
      }
      FS.chdir("/show");
      if (!Module._tival_record(blinks)) {
        fail(UTF8ToString(Module._tival_record_error()));
        return;
      }
      var start = Module._tival_record_gif();
      var gif = HEAPU8.slice(start, start + Module._tival_record_gif_size()).buffer;
      Module._tival_record_release();
      self.postMessage({ gif: gif }, [gif]);
    } catch (error) {
      fail("the recording failed: " + error);
    }
  }

  Module.onRuntimeInitialized = function () {
    ready = true;
    while (waiting.length > 0) record(waiting.shift());
  };
  self.onmessage = function (event) {
    if (ready) record(event.data);
    else waiting.push(event.data);
  };
})();
