// The service's demo page: plays a live source through real_play, or a local media file
// through record_play with protocol 1, and draws the pictures of the frame port on a canvas.
// The live source comes from ?src=..., else from demo.json (written by scripts/run.sh), else
// the built-in default. ?device=<name> plays a device channel that demo.json lists under
// "devices" (scripts/run.sh lists the simulated "hikvision" and "dahua" devices). ?file=PATH
// plays that media file instead (?file= alone: the demo clip that demo.json names), with pause,
// resume and seek. ?width= and ?height= set the picture size.
// A talkback button talks to a camera channel while it is held: talkback_start on press,
// talkback_heartbeat every second while held, talkback_stop on release (?cms=, ?chann= fill
// the management server and the channel).
(function () {
  "use strict";
  var DEFAULT_SOURCE = "rtsp://127.0.0.1:8554/live";
  var PROTOCOL_RTSP = 20002;
  var PROTOCOL_STANDARD_FILE = 1;
  // Recorded sessions carry their length and position (ms) in every chunk header.
  var RECORD_LENGTH_OFFSET = 268, RECORD_POS_OFFSET = 272;
  var HEADER = 1024;
  var query = new URLSearchParams(location.search);
  var width = parseInt(query.get("width"), 10) || 704;
  var height = parseInt(query.get("height"), 10) || 576;

  // What the page is doing, for people and for the browser test.
  var state = window.lumendeck = { state: "idle", pictures: 0, sessid: "", error: "", mode: "live",
                                   length: 0, position: 0 };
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
            if (state.mode === "file") showPosition(int32(header, RECORD_LENGTH_OFFSET), int32(header, RECORD_POS_OFFSET));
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
    setFileControls(false);
    var command = state.mode === "file" ? "record_stop" : "real_stop";
    return sessid ? post(command, { sessid: sessid }).catch(function () {}) : Promise.resolve();
  }

  // -- media files: record_play with protocol 1, then pause, resume and seek by session ---------
  var seek = document.getElementById("seek");
  var seeking = false;

  function clock(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    return Math.floor(s / 60) + ":" + ("0" + (s % 60)).slice(-2);
  }

  function showPosition(length, position) {
    state.length = length;
    state.position = position;
    if (length > 0) seek.max = String(length);
    if (!seeking) seek.value = String(position);
    document.getElementById("position").textContent = clock(position) + " / " + clock(length);
  }

  function setFileControls(on) {
    ["pause", "resume"].forEach(function (id) { document.getElementById(id).disabled = !on; });
    seek.disabled = !on;
  }

  // Replies of commands the service does not carry out yet come back empty: say so plainly.
  function postFile(command, body) {
    return fetch("/lumendeck/" + command, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body || {})
    }).then(function (r) { return r.text(); }).then(function (text) {
      if (!text) throw new Error("the service does not answer " + command + " yet");
      return JSON.parse(text);
    });
  }

  function control(command, body) {
    if (!state.sessid) return Promise.resolve();
    body = body || {};
    body.sessid = state.sessid;
    return postFile(command, body).then(function (reply) {
      if (reply.error !== 0) throw new Error(command + " answered " + reply.error);
      state.lastControl = command;
      return reply;
    }).catch(function (e) {
      state.error = String(e);
      show(command + " failed: " + e);
    });
  }

  function playFile(path) {
    stop().then(function () {
      state.mode = "file";
      state.source = path;
      state.pictures = 0;
      state.state = "opening";
      show("Opening " + path + " ...");
      return postFile("record_play", { protocol: PROTOCOL_STANDARD_FILE, url: path, seq: 1 });
    }).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.url) throw new Error("record_play answered " + reply.error);
      state.sessid = reply.data.sessid;
      setFileControls(true);
      return pull(reply.data.url + "&width=" + width + "&height=" + height);
    }).catch(function (e) {
      state.state = "failed";
      state.error = String(e);
      show("Playing " + path + " failed: " + e);
    });
  }

  document.getElementById("file-player").addEventListener("submit", function (ev) {
    ev.preventDefault();
    playFile(document.getElementById("file").value);
  });
  document.getElementById("pause").addEventListener("click", function () {
    control("record_pause").then(function () { if (state.sessid) show("Paused at " + clock(state.position) + "."); });
  });
  document.getElementById("resume").addEventListener("click", function () { control("record_resume"); });
  seek.addEventListener("input", function () { seeking = true; });
  seek.addEventListener("change", function () {
    seeking = false;
    control("record_set_pos", { pos: parseInt(seek.value, 10) || 0 });
  });

  // request: the real_play body; source: what the page shows while it plays.
  function play(source, request) {
    stop().then(function () {
      state.mode = "live";
      state.source = source;
      state.pictures = 0;
      state.state = "opening";
      show("Opening " + source + " ...");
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

  // Talkback: pressing starts, holding keeps it alive, releasing (or leaving) stops it.
  var talk = state.talkback = { state: "idle", error: 0, message: "", heartbeats: 0 };
  var talkButton = document.getElementById("talk");
  var talkLine = document.getElementById("talk-state");
  var heartbeat = null;
  var held = false;
  document.getElementById("cms-url").value = query.get("cms") || "";
  document.getElementById("chann-sn").value = query.get("chann") || "";

  function talkArgs() {
    return {
      token: document.getElementById("token").value,
      cms_url: document.getElementById("cms-url").value,
      chann_sn: document.getElementById("chann-sn").value
    };
  }
  function showTalk(name, text) {
    talk.state = name;
    talkLine.textContent = text;
    talkButton.classList.toggle("talking", name === "talking");
  }
  function stopHeartbeat() {
    if (heartbeat) clearInterval(heartbeat);
    heartbeat = null;
  }
  function startTalk(ev) {
    if (ev) ev.preventDefault();
    if (held) return;
    held = true;
    var args = talkArgs();
    showTalk("starting", "Asking for the channel's talkback server ...");
    post("talkback_start", args).then(function (reply) {
      talk.error = reply.error;
      talk.message = reply.message || "";
      if (reply.error !== 0) {
        held = false;
        showTalk("failed", "Talkback refused: " + reply.error + " " + (reply.message || ""));
        return;
      }
      if (!held) {  // released while starting
        post("talkback_stop", args);
        showTalk("idle", "Not talking.");
        return;
      }
      showTalk("talking", "Talking to " + args.chann_sn + " (release to stop)");
      heartbeat = setInterval(function () {
        post("talkback_heartbeat", { chann_sn: args.chann_sn }).then(function () { talk.heartbeats++; });
      }, 1000);
    }).catch(function (e) {
      held = false;
      showTalk("failed", "Talkback failed: " + e);
    });
  }
  function stopTalk() {
    if (!held) return;
    held = false;
    stopHeartbeat();
    if (talk.state === "talking") {
      post("talkback_stop", talkArgs()).then(function () { showTalk("idle", "Stopped talking."); });
    }
  }
  talkButton.addEventListener("pointerdown", startTalk);
  talkButton.addEventListener("pointerup", stopTalk);
  talkButton.addEventListener("pointerleave", stopTalk);
  talkButton.addEventListener("pointercancel", stopTalk);
  window.addEventListener("blur", stopTalk);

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

  // The source: ?device=, else ?file= (its own path, or demo.json's demo clip when it names
  // none), else ?src=, else demo.json, else the built-in default.
  var conf = fetch("demo.json").then(function (r) { return r.json(); }).catch(function () { return {}; });
  var device = query.get("device");
  var fromQuery = query.get("src");
  conf.then(function (c) {
    var source = fromQuery || c.source || DEFAULT_SOURCE;
    document.getElementById("source").value = source;
    document.getElementById("file").value = query.get("file") || c.file || "";
    if (device) playDevice(device, c.devices);
    else if (query.has("file")) playFile(document.getElementById("file").value);
    else play(source);
  });
})();
