// The service's demo page: plays a live source through real_play and draws the pictures of
// the frame port on a canvas. The source comes from ?src=..., else from demo.json (written
// by scripts/run.sh), else the built-in default. ?device=<name> plays a device channel that
// demo.json lists under "devices" (scripts/run.sh lists the simulated "hikvision" and "dahua"
// devices). ?width= and ?height= set the picture size.
(function () {
  "use strict";
  var DEFAULT_SOURCE = "rtsp://127.0.0.1:8554/live";
  var PROTOCOL_RTSP = 20002;
  var HEADER = 1024;
  var query = new URLSearchParams(location.search);
  var width = parseInt(query.get("width"), 10) || 704;
  var height = parseInt(query.get("height"), 10) || 576;

  // What the page is doing, for people and for the browser test.
  var state = window.lumendeck = { state: "idle", pictures: 0, sessid: "", error: "" };
  var canvas = document.getElementById("picture");
  var statusLine = document.getElementById("status");
  var reader = null;

  function show(text) { statusLine.textContent = text; }

  function post(command, body) {
    return fetch("/lumendeck/" + command, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body || {})
    }).then(function (r) { return r.json(); });
  }

  function int32(bytes, offset) {
    return new DataView(bytes.buffer, bytes.byteOffset + offset, 4).getInt32(0, true);
  }

  // I420 (Y plane, then U and V at a quarter of its size) to RGBA, BT.601 limited range.
  var image = null;
  function draw(bytes, w, h) {
    if (w <= 0 || h <= 0 || bytes.length < w * h * 3 / 2) return;
    if (canvas.width !== w || canvas.height !== h || !image) {
      canvas.width = w;
      canvas.height = h;
      image = canvas.getContext("2d").createImageData(w, h);
    }
    var out = image.data, ySize = w * h, cw = w >> 1, uBase = ySize, vBase = ySize + (ySize >> 2);
    for (var row = 0, i = 0; row < h; row++) {
      var cRow = (row >> 1) * cw;
      for (var col = 0; col < w; col++, i += 4) {
        var y = 298 * (bytes[row * w + col] - 16);
        var c = cRow + (col >> 1);
        var u = bytes[uBase + c] - 128, v = bytes[vBase + c] - 128;
        out[i] = (y + 409 * v + 128) >> 8;
        out[i + 1] = (y - 100 * u - 208 * v + 128) >> 8;
        out[i + 2] = (y + 516 * u + 128) >> 8;
        out[i + 3] = 255;
      }
    }
    canvas.getContext("2d").putImageData(image, 0, 0);
  }

  // One chunk per picture: a 1024-byte header (size at 0, width at 184, height at 188) and
  // the picture. Received parts are kept as they came and cut only where a chunk ends.
  function pull(frameUrl) {
    return fetch(frameUrl).then(function (r) {
      reader = r.body.getReader();
      var parts = [], total = 0, header = null;
      function take(n) {
        var out = new Uint8Array(n), off = 0;
        while (off < n) {
          var p = parts[0], k = Math.min(p.length, n - off);
          out.set(p.subarray(0, k), off);
          off += k;
          if (k === p.length) parts.shift(); else parts[0] = p.subarray(k);
        }
        total -= n;
        return out;
      }
      function pump() {
        return reader.read().then(function (part) {
          if (part.done) {
            state.state = "ended";
            show("The stream ended after " + state.pictures + " pictures. Play starts it again.");
            return;
          }
          parts.push(part.value);
          total += part.value.length;
          for (;;) {
            if (!header) {
              if (total < HEADER) break;
              header = take(HEADER);
            }
            var size = int32(header, 0);
            if (size < HEADER) throw new Error("bad chunk header");
            if (total < size - HEADER) break;
            draw(take(size - HEADER), int32(header, 184), int32(header, 188));
            header = null;
            state.pictures++;
            state.state = "playing";
            if (state.pictures % 25 === 1) show("Playing " + state.source + ": " + state.pictures + " pictures");
          }
          return pump();
        });
      }
      return pump();
    });
  }

  // Ends the page's session; the promise settles once the service has stopped it.
  function stop() {
    if (reader) reader.cancel();
    reader = null;
    var sessid = state.sessid;
    state.sessid = "";
    return sessid ? post("real_stop", { sessid: sessid }).catch(function () {}) : Promise.resolve();
  }

  // request: the real_play body; label: what the page shows while it plays.
  function play(source, request) {
    state.source = source;
    state.pictures = 0;
    state.state = "opening";
    show("Opening " + source + " ...");
    stop().then(function () {
      return post("real_play", request || { protocol: PROTOCOL_RTSP, url: source, seq: 1 });
    }).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.url) throw new Error("real_play answered " + reply.error);
      state.sessid = reply.data.sessid;
      return pull(reply.data.url + "&width=" + width + "&height=" + height);
    }).catch(function (e) {
      state.state = "failed";
      state.error = String(e);
      show("Playing failed: " + e);
    });
  }

  document.getElementById("viewer").addEventListener("submit", function (ev) {
    ev.preventDefault();
    play(document.getElementById("source").value);
  });
  document.getElementById("stop").addEventListener("click", function () {
    stop();
    state.state = "stopped";
    show("Stopped.");
  });
  document.getElementById("snap").addEventListener("click", function () {
    if (!state.sessid) return;
    post("real_snap", { sessid: state.sessid }).then(function (reply) {
      document.getElementById("snapshot").src = reply.data;
    });
  });

  post("version").then(function (reply) {
    var d = reply.data || {};
    document.getElementById("service").textContent =
      d.product_name + " " + d.version + " (" + d.build_date + "), serial " + d.sn;
  }).catch(function (e) {
    document.getElementById("service").textContent = "The service does not answer: " + e;
  });

  // A device channel of demo.json: its fields are the real_play request.
  function playDevice(name, devices) {
    var d = devices && devices[name];
    if (!d) {
      state.state = "failed";
      state.error = "no device " + name;
      show("demo.json names no device \"" + name + "\".");
      return;
    }
    var request = {
      protocol: d.protocol, ipaddr: d.ipaddr, port: d.port, channel: d.channel || 1, stream: d.stream || 0,
      user_name: d.user_name || "", user_pwd: d.user_pwd || "", chann_sn: name, seq: 1
    };
    play("device " + name + " (" + d.ipaddr + ":" + d.port + " channel " + request.channel + ")", request);
  }

  // The source: ?device=, else ?src=, else demo.json, else the built-in default.
  var conf = fetch("demo.json").then(function (r) { return r.json(); }).catch(function () { return {}; });
  var device = query.get("device");
  var fromQuery = query.get("src");
  if (device) {
    conf.then(function (c) { playDevice(device, c.devices); });
  } else {
    (fromQuery ? Promise.resolve(fromQuery) : conf.then(function (c) { return c.source || DEFAULT_SOURCE; }))
      .then(function (source) {
        document.getElementById("source").value = source;
        play(source);
      });
  }
})();
