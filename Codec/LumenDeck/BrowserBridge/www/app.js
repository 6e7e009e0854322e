// The page's side of the service: the version reply, and a viewer for the frame port.
(function () {
  "use strict";
  var HEADER = 1024;

  function post(command, body) {
    return fetch("/lumendeck/" + command, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body || {})
    }).then(function (r) { return r.json(); });
  }

  post("version").then(function (reply) {
    var d = reply.data || {};
    document.getElementById("service").textContent =
      d.product_name + " " + d.version + " (" + d.build_date + "), serial " + d.sn +
      ", can do: " + (d.capability || []).join(", ");
  }).catch(function (e) {
    document.getElementById("service").textContent = "The service does not answer: " + e;
  });

  function int32(bytes, offset) {
    return new DataView(bytes.buffer, bytes.byteOffset + offset, 4).getInt32(0, true);
  }

  // I420 (Y plane, then U and V at a quarter size) to the canvas.
  function draw(canvas, bytes, width, height) {
    if (width <= 0 || height <= 0) return;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    var ctx = canvas.getContext("2d");
    var image = ctx.createImageData(width, height);
    var out = image.data, ySize = width * height, cw = width >> 1;
    for (var row = 0; row < height; row++) {
      for (var col = 0; col < width; col++) {
        var y = bytes[row * width + col];
        var c = (row >> 1) * cw + (col >> 1);
        var u = bytes[ySize + c] - 128, v = bytes[ySize + (ySize >> 2) + c] - 128;
        var i = (row * width + col) * 4;
        out[i] = y + 1.402 * v;
        out[i + 1] = y - 0.344 * u - 0.714 * v;
        out[i + 2] = y + 1.772 * u;
        out[i + 3] = 255;
      }
    }
    ctx.putImageData(image, 0, 0);
  }

  var reader = null;
  document.getElementById("viewer").addEventListener("submit", function (ev) {
    ev.preventDefault();
    if (reader) reader.cancel();
    var status = document.getElementById("status");
    var canvas = document.getElementById("picture");
    fetch(document.getElementById("frame-url").value).then(function (r) {
      reader = r.body.getReader();
      var pending = new Uint8Array(0), frames = 0;
      function pump() {
        return reader.read().then(function (part) {
          if (part.done) { status.textContent = "stream ended after " + frames + " pictures"; return; }
          var joined = new Uint8Array(pending.length + part.value.length);
          joined.set(pending); joined.set(part.value, pending.length);
          pending = joined;
          // Every chunk is a 1024-byte header and one picture.
          while (pending.length >= HEADER) {
            var size = int32(pending, 0);
            if (size < HEADER || pending.length < size) break;
            draw(canvas, pending.subarray(HEADER, size), int32(pending, 184), int32(pending, 188));
            pending = pending.slice(size);
            status.textContent = "pictures: " + (++frames);
          }
          return pump();
        });
      }
      return pump();
    }).catch(function (e) { status.textContent = "frame stream failed: " + e; });
  });
  document.getElementById("stop").addEventListener("click", function () {
    if (reader) reader.cancel();
    reader = null;
  });
})();
