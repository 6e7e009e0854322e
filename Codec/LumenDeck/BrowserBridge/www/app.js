// The service's demo page. The live view (the default) plays a live source through real_play,
// or a local media file through record_play with protocol 1, and draws the pictures of the
// frame port on a canvas. The live source comes from ?src=, else from demo.json (written by
// scripts/run.sh), else the built-in default. ?device=<name> plays a device channel that
// demo.json lists under "devices" (scripts/run.sh lists the simulated "hikvision" and "dahua"
// devices). ?file=PATH plays that media file instead (?file= alone: the demo clip that
// demo.json names), with pause, resume and seek. The recorded-video view asks a
// recorded-video server for the recordings of a day (record_query), draws them on a 24-hour
// timeline, plays from the time clicked (record_play) with pause, resume, a moving position
// and snapshots, and downloads a range to a file (download_start) with a progress bar fed by
// download_status, naming the file it wrote (below demo.json's "download_root" for a plain
// name). ?view=recorded opens it first, with ?rec_ipaddr=, ?rec_port=, ?rec_sn= and ?rec_day=
// filled in (or demo.json's "recorded" object; the day defaults to today by the local clock).
// No server port is assumed: without one the view asks for it. ?width= and ?height= set the
// picture size. A talkback button talks to a camera channel while it is held: talkback_start
// on press, talkback_heartbeat every second while held, talkback_stop on release (?cms=,
// ?chann= fill the management server and the channel, else demo.json's "talkback" object); a
// machine without a sound device is named as such.
(function () {
  "use strict";
  var DEFAULT_SOURCE = "rtsp://127.0.0.1:8554/live";
  var PROTOCOL_RTSP = 20002;
  var PROTOCOL_ICE_SESSION = 20006;
  var PROTOCOL_STANDARD_FILE = 1;
  // talkback_start's answer when the session cannot start on this machine: no sound device.
  var NO_SOUND_DEVICE = -16;
  // Recorded sessions carry their length and position (ms) in every chunk header.
  var RECORD_LENGTH_OFFSET = 268, RECORD_POS_OFFSET = 272;
  var HEADER = 1024;
  var SLOTS = 144;
  var DAY_SECONDS = 86400;
  var query = new URLSearchParams(location.search);
  var width = parseInt(query.get("width"), 10) || 704;
  var height = parseInt(query.get("height"), 10) || 576;

  // What the page is doing, for people and for the browser test.
  var state = window.lumendeck = {
    view: "live", state: "idle", pictures: 0, sessid: "", error: "", mode: "live", length: 0, position: 0,
    recorded: { state: "idle", pictures: 0, sessid: "", sheet: "", start: "", position: 0, length: 0, clock: "" },
    download: { state: "idle", sessid: "", progress: 0, status: 0, file: "", written: "" }
  };
  var canvas = document.getElementById("picture");
  var statusLine = document.getElementById("status");
  var reader = null;

  function $(id) { return document.getElementById(id); }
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

  // One chunk per picture: a 1024-byte header (size at 0, width at 184, height at 188, the
  // recording's length and the playback position at 268 and 272) and the picture. Received
  // parts are kept as they came and cut only where a chunk ends. `onPicture(header)` runs
  // after each picture is drawn; `onEnd()` when the stream ends.
  function pull(frameUrl, onPicture, onEnd) {
    return fetch(frameUrl).then(function (r) {
      reader = r.body.getReader();
      var mine = reader;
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
        return mine.read().then(function (part) {
          if (part.done) {
            if (reader === mine) onEnd();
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
            onPicture(header);
            header = null;
          }
          return pump();
        });
      }
      return pump();
    });
  }

  function stopFrames() {
    if (reader) reader.cancel().catch(function () {});
    reader = null;
  }

  // -- live view: a live source, or a media file -------------------------------------------

  // Ends the page's live or media-file session; the promise settles once the service has
  // stopped it.
  function stop() {
    stopFrames();
    var sessid = state.sessid;
    state.sessid = "";
    setFileControls(false);
    var command = state.mode === "file" ? "record_stop" : "real_stop";
    return sessid ? post(command, { sessid: sessid }).catch(function () {}) : Promise.resolve();
  }

  function onLivePicture(header) {
    if (state.mode === "file") showPosition(int32(header, RECORD_LENGTH_OFFSET), int32(header, RECORD_POS_OFFSET));
    state.pictures++;
    state.state = "playing";
    if (state.pictures % 25 === 1) show("Playing " + state.source + ": " + state.pictures + " pictures");
  }
  function onLiveEnd() {
    state.state = "ended";
    show("The stream ended after " + state.pictures + " pictures. Play starts it again.");
  }

  // Media files: record_play with protocol 1, then pause, resume and seek by session.
  var seek = $("seek");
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
    $("position").textContent = clock(position) + " / " + clock(length);
  }

  function setFileControls(on) {
    ["pause", "resume"].forEach(function (id) { $(id).disabled = !on; });
    seek.disabled = !on;
  }

  function control(command, body) {
    if (!state.sessid) return Promise.resolve();
    body = body || {};
    body.sessid = state.sessid;
    return post(command, body).then(function (reply) {
      if (reply.error !== 0) throw new Error(command + " answered " + reply.error);
      state.lastControl = command;
      return reply;
    }).catch(function (e) {
      state.error = String(e);
      show(command + " failed: " + e);
    });
  }

  function playFile(path) {
    Promise.all([stop(), stopRecorded()]).then(function () {
      state.mode = "file";
      state.source = path;
      state.pictures = 0;
      state.state = "opening";
      show("Opening " + path + " ...");
      return post("record_play", { protocol: PROTOCOL_STANDARD_FILE, url: path, seq: 1 });
    }).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.url) throw new Error("record_play answered " + reply.error);
      state.sessid = reply.data.sessid;
      setFileControls(true);
      return pull(reply.data.url + "&width=" + width + "&height=" + height, onLivePicture, onLiveEnd);
    }).catch(function (e) {
      state.state = "failed";
      state.error = String(e);
      show("Playing " + path + " failed: " + e);
    });
  }

  $("file-player").addEventListener("submit", function (ev) {
    ev.preventDefault();
    playFile($("file").value);
  });
  $("pause").addEventListener("click", function () {
    control("record_pause").then(function () { if (state.sessid) show("Paused at " + clock(state.position) + "."); });
  });
  $("resume").addEventListener("click", function () { control("record_resume"); });
  seek.addEventListener("input", function () { seeking = true; });
  seek.addEventListener("change", function () {
    seeking = false;
    control("record_set_pos", { pos: parseInt(seek.value, 10) || 0 });
  });

  // request: the real_play body; source: what the page shows while it plays.
  function play(source, request) {
    Promise.all([stop(), stopRecorded()]).then(function () {
      state.mode = "live";
      state.source = source;
      state.pictures = 0;
      state.state = "opening";
      show("Opening " + source + " ...");
      return post("real_play", request || { protocol: PROTOCOL_RTSP, url: source, seq: 1 });
    }).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.url) throw new Error("real_play answered " + reply.error);
      state.sessid = reply.data.sessid;
      return pull(reply.data.url + "&width=" + width + "&height=" + height, onLivePicture, onLiveEnd);
    }).catch(function (e) {
      state.state = "failed";
      state.error = String(e);
      show("Playing failed: " + e);
    });
  }

  $("viewer").addEventListener("submit", function (ev) {
    ev.preventDefault();
    play($("source").value);
  });
  $("stop").addEventListener("click", function () {
    stop();
    state.state = "stopped";
    show("Stopped.");
  });
  $("snap").addEventListener("click", function () {
    if (!state.sessid) return;
    post(state.mode === "file" ? "record_snap" : "real_snap", { sessid: state.sessid }).then(function (reply) {
      $("snapshot").src = reply.data;
    });
  });

  // -- recorded view -----------------------------------------------------------------------

  var rec = state.recorded, dl = state.download;
  var downloadRoot = "";  // demo.json's "download_root"

  function pad(n) { return (n < 10 ? "0" : "") + n; }
  function clockText(seconds) {
    seconds = Math.max(0, Math.min(DAY_SECONDS - 1, Math.floor(seconds)));
    return pad(Math.floor(seconds / 3600)) + ":" + pad(Math.floor(seconds / 60) % 60) + ":" + pad(seconds % 60);
  }
  function secondsOf(clock) {
    var p = (clock || "0:0:0").split(":").map(function (v) { return parseInt(v, 10) || 0; });
    return p[0] * 3600 + (p[1] || 0) * 60 + (p[2] || 0);
  }
  function server() {
    return {
      protocol: PROTOCOL_ICE_SESSION,
      ipaddr: $("rec-ipaddr").value,
      port: parseInt($("rec-port").value, 10) || 0,
      chann_sn: $("rec-sn").value
    };
  }
  function withServer(fields) {
    var body = server();
    Object.keys(fields).forEach(function (k) { body[k] = fields[k]; });
    return body;
  }

  // The day sheet as a bar of 144 ten-minute slots; recorded slots are coloured.
  function drawTimeline(sheet) {
    var t = $("timeline"), g = t.getContext("2d"), slot = t.width / SLOTS;
    g.fillStyle = "#d8d8d8";
    g.fillRect(0, 0, t.width, t.height);
    g.fillStyle = "#2e8b57";
    for (var k = 0; k < SLOTS; k++)
      if (sheet.charAt(k) === "1") g.fillRect(Math.floor(k * slot), 0, Math.ceil(slot), t.height);
    g.fillStyle = "#555";
    for (var h = 0; h <= 24; h++) g.fillRect(Math.min(t.width - 1, Math.round(h * t.width / 24)), t.height - 6, 1, 6);
  }

  function queryDay() {
    var day = $("rec-day").value;
    if (!server().port) {
      rec.state = "idle";
      show("Name the recorded-video server: its address and port (scripts/run.sh writes its demo server into demo.json).");
      return Promise.resolve();
    }
    rec.state = "querying";
    show("Asking for the recordings of " + day + " ...");
    return post("record_query", withServer({ date: day })).then(function (reply) {
      if (reply.error !== 0 || !reply.data || typeof reply.data.sheet !== "string")
        throw new Error("record_query answered " + reply.error);
      rec.sheet = reply.data.sheet;
      rec.state = "queried";
      drawTimeline(rec.sheet);
      var slots = rec.sheet.split("").filter(function (c) { return c === "1"; }).length;
      show(day + ": " + slots + " of 144 ten-minute slots recorded. Click the bar to play.");
    }).catch(function (e) {
      rec.state = "failed";
      rec.error = String(e);
      drawTimeline("");
      show("The record query failed: " + e);
    });
  }

  function stopRecorded() {
    stopFrames();
    var sessid = rec.sessid;
    rec.sessid = "";
    return sessid ? post("record_stop", { sessid: sessid }).catch(function () {}) : Promise.resolve();
  }

  function showRecordedPosition() {
    rec.clock = clockText(secondsOf(rec.start) + rec.position / 1000);
    $("rec-position").textContent = $("rec-day").value + " " + rec.clock + "  (" +
      (rec.position / 1000).toFixed(1) + " s of " + (rec.length / 1000).toFixed(1) + " s)";
  }

  function playRecorded(startClock) {
    var day = $("rec-day").value;
    rec.start = startClock;
    rec.pictures = 0;
    rec.position = 0;
    rec.state = "opening";
    // A download of the minute from there is one click away.
    $("dl-from").value = startClock;
    $("dl-to").value = clockText(secondsOf(startClock) + 60);
    show("Playing the recording of " + day + " from " + startClock + " ...");
    Promise.all([stop(), stopRecorded()]).then(function () {
      return post("record_play", withServer({ seq: 2, start_time: day + " " + startClock, end_time: day + " 23:59:59" }));
    }).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.url) throw new Error("record_play answered " + reply.error);
      rec.sessid = reply.data.sessid;
      return pull(reply.data.url + "&width=" + width + "&height=" + height, function (header) {
        if (++rec.pictures === 1) show("Playing the recording of " + day + " from " + startClock + ".");
        rec.length = int32(header, RECORD_LENGTH_OFFSET);
        rec.position = int32(header, RECORD_POS_OFFSET);
        if (rec.state !== "paused") rec.state = "playing";
        showRecordedPosition();
      }, function () {
        rec.state = "ended";
        show("The recording ended after " + rec.pictures + " pictures.");
      });
    }).catch(function (e) {
      rec.state = "failed";
      rec.error = String(e);
      show("Playing the recording failed: " + e);
    });
  }

  $("recorder").addEventListener("submit", function (ev) {
    ev.preventDefault();
    queryDay();
  });
  $("timeline").addEventListener("click", function (ev) {
    var t = $("timeline"), box = t.getBoundingClientRect();
    var x = (ev.clientX - box.left) * t.width / box.width;
    playRecorded(clockText(x / t.width * DAY_SECONDS));
  });
  $("rec-pause").addEventListener("click", function () {
    if (!rec.sessid) return;
    post("record_pause", { sessid: rec.sessid }).then(function () { rec.state = "paused"; show("Paused."); });
  });
  $("rec-resume").addEventListener("click", function () {
    if (!rec.sessid) return;
    post("record_resume", { sessid: rec.sessid }).then(function () { rec.state = "playing"; show("Playing."); });
  });
  $("rec-stop").addEventListener("click", function () {
    stopRecorded().then(function () { rec.state = "stopped"; show("Stopped."); });
  });
  $("rec-snap").addEventListener("click", function () {
    if (!rec.sessid) return;
    post("record_snap", { sessid: rec.sessid }).then(function (reply) { $("snapshot").src = reply.data; });
  });

  // A download of the chosen range; its progress is asked for twice a second until it ends.
  function watchDownload() {
    if (!dl.sessid) return;
    post("download_status", { sessid: dl.sessid }).then(function (reply) {
      var d = reply.data || {};
      dl.progress = d.progress || 0;
      dl.status = d.status || 0;
      $("dl-progress").value = dl.progress;
      if (dl.status < 0) {
        dl.state = "failed";
        $("dl-state").textContent = "failed (" + dl.status + ")";
        dl.sessid = "";
      } else if (dl.progress >= 100) {
        dl.state = "done";
        $("dl-state").textContent = "done: written to " + dl.written;
        dl.sessid = "";
      } else {
        $("dl-state").textContent = dl.progress + " %";
        setTimeout(watchDownload, 500);
      }
    }).catch(function () { setTimeout(watchDownload, 1000); });
  }

  $("downloader").addEventListener("submit", function (ev) {
    ev.preventDefault();
    var day = $("rec-day").value;
    dl.file = $("dl-file").value;
    // A relative name lands below the service's download folder, which demo.json may name.
    dl.written = dl.file.charAt(0) === "/" ? dl.file
      : downloadRoot ? downloadRoot.replace(/\/+$/, "") + "/" + dl.file
      : dl.file + " (in the service's download folder)";
    dl.progress = 0;
    dl.status = 0;
    dl.state = "starting";
    $("dl-progress").value = 0;
    post("download_start", withServer({
      seq: 3, start_time: day + " " + $("dl-from").value, end_time: day + " " + $("dl-to").value, file_path: dl.file
    })).then(function (reply) {
      if (reply.error !== 0 || !reply.data || !reply.data.sessid) throw new Error("download_start answered " + reply.error);
      dl.sessid = reply.data.sessid;
      dl.state = "running";
      watchDownload();
    }).catch(function (e) {
      dl.state = "failed";
      $("dl-state").textContent = String(e);
    });
  });

  // Talkback: pressing starts, holding keeps it alive, releasing (or leaving) stops it.
  var talk = state.talkback = { state: "idle", error: 0, message: "", heartbeats: 0 };
  var talkButton = $("talk");
  var talkLine = $("talk-state");
  var heartbeat = null;
  var held = false;
  $("cms-url").value = query.get("cms") || "";
  $("chann-sn").value = query.get("chann") || "";

  function talkArgs() {
    return {
      token: $("token").value,
      cms_url: $("cms-url").value,
      chann_sn: $("chann-sn").value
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
      if (reply.error === NO_SOUND_DEVICE) {
        held = false;
        showTalk("no-sound", "No sound device here: talkback needs a microphone and a speaker on this machine.");
        return;
      }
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

  // -- views -------------------------------------------------------------------------------

  function showView(view) {
    state.view = view;
    $("live-view").hidden = view !== "live";
    $("recorded-view").hidden = view !== "recorded";
    $("show-live").classList.toggle("current", view === "live");
    $("show-recorded").classList.toggle("current", view === "recorded");
  }
  $("show-live").addEventListener("click", function () {
    showView("live");
    stopRecorded();
    play($("source").value);
  });
  $("show-recorded").addEventListener("click", function () {
    showView("recorded");
    stop();
    state.state = "stopped";
    if ($("rec-port").value) queryDay();
    else show("Pick a day and show its recordings.");
  });

  (function hours() {
    var box = $("timeline-hours");
    for (var h = 0; h <= 24; h += 3) {
      var s = document.createElement("span");
      s.textContent = pad(h) + ":00";
      box.appendChild(s);
    }
  })();
  drawTimeline("");

  post("version").then(function (reply) {
    var d = reply.data || {};
    $("service").textContent = d.product_name + " " + d.version + " (" + d.build_date + "), serial " + d.sn;
  }).catch(function (e) {
    $("service").textContent = "The service does not answer: " + e;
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

  // The settings: the query first, then demo.json, then the built-in defaults. The live view
  // plays ?device=, else ?file= (its own path, or demo.json's demo clip when it names none),
  // else ?src=, else demo.json's source, else the built-in default.
  var fromQuery = query.get("src");
  // The day of a date by the local clock, as the date field takes it.
  function localDay(d) {
    return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
  }
  var device = query.get("device");
  fetch("demo.json").then(function (r) { return r.json(); }).catch(function () { return {}; }).then(function (conf) {
    var recorded = conf.recorded || {}, talkConf = conf.talkback || {};
    $("rec-ipaddr").value = query.get("rec_ipaddr") || recorded.ipaddr || $("rec-ipaddr").value;
    $("rec-port").value = query.get("rec_port") || recorded.port || "";
    $("rec-sn").value = query.get("rec_sn") || recorded.chann_sn || "";
    $("rec-day").value = query.get("rec_day") || recorded.day || localDay(new Date());
    downloadRoot = conf.download_root || "";
    $("cms-url").value = $("cms-url").value || talkConf.cms_url || "";
    $("chann-sn").value = $("chann-sn").value || talkConf.chann_sn || "";
    var source = fromQuery || conf.source || DEFAULT_SOURCE;
    $("source").value = source;
    $("file").value = query.get("file") || conf.file || "";
    if (query.get("view") === "recorded") {
      showView("recorded");
      queryDay();
    } else {
      showView("live");
      if (device) playDevice(device, conf.devices);
      else if (query.has("file")) playFile($("file").value);
      else play(source);
    }
  });
})();
