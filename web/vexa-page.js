// The page around the module: the image picked, dropped or the demo's, its
// partitions and data folder, the run on the canvas, and the changed image
// saved. Everything stays in the browser: the image never leaves it. The
// page's words are in vexa-words.js, the archives it recognises in
// vexa-archive.js.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const imageInput = $("image"), imageName = $("image-name"), demoButton = $("demo");
  const partitionSelect = $("partition"), partitionLabel = $("partition-label"), tailInput = $("tail");
  const languageSelect = $("language"), startButton = $("start"), saveButton = $("save");
  const statusLine = $("status"), helpLine = $("help"), canvas = $("screen"), keys = $("keys");
  const context = canvas.getContext("2d", { alpha: false });
  const archives = window.vexaArchive;

  // The kinds of events and lines, as the module numbers them
  // (src/host/web/page_protocol.h, which a test holds this script to).
  const EVENT = { move: 1, button: 2, codeKey: 3, text: 4, release: 5 };
  const LINE = { trace: 1, error: 2, output: 3 };
  // KeyboardEvent.key of the keys that give a code of their own, in the
  // order of the key mapping's CodeKey (src/host/key_mapping.h).
  const CODE_KEYS = ["Escape", "Enter", "Backspace", "Tab", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"];

  let module = null;
  // What the user chose: { name, handle (where it can be written back),
  // partitions, archive (the ZIP it came from), saved }.
  let image = null;
  let chosenName = null;  // the file last picked, dropped or the demo's, taken or not
  let running = false;
  let startedAt = 0;
  let framePending = false;

  const page = {
    exitStatus: null,
    trace: [],
    imageBytes() {
      if (!module || !image) return new Uint8Array(0);
      const at = module._vexa_page_image(), size = module._vexa_page_image_size();
      return module.HEAPU8.slice(at, at + size);
    },
    // The same as base64, for drivers that cannot carry large arrays.
    imageBase64() { return base64Of(page.imageBytes()); },
    // Measured by the page: from navigation to ready, from a start to its
    // first picture, and the time the program has run on the main thread (ms).
    figures: { ready: null, firstFrame: null, programMs: 0 },
  };
  window.vexaPage = page;

  function base64Of(bytes) {
    if (bytes.toBase64) return bytes.toBase64();
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // --- Words ---------------------------------------------------------------

  let words = window.vexaWords[languageSelect.value];
  // The status as its parts, so that a change of language says it anew:
  // the state (a word of vexaWords and its arguments) and the host's lines.
  let said = { state: "loading", parts: [["loading"]], lines: [] };

  const say = (word) => (typeof words[word[0]] === "function" ? words[word[0]](...word.slice(1)) : words[word[0]]);
  // The state in the page's colour (red when it is a failure), each host
  // line below it in red when it tells one; a line a line, as standard
  // error has them.
  function showStatus() {
    const state = document.createElement("span");
    state.textContent = said.parts.map((w) => say(w)).join(words.joiner);
    state.className = said.failed ? "failure" : "";
    const parts = state.textContent ? [state] : [];
    for (const text of said.lines) {
      const line = document.createElement("span");
      line.textContent = text;
      if (text.startsWith("vexa: ")) line.className = "failure";
      parts.push(...(parts.length ? ["\n"] : []), line);
    }
    statusLine.replaceChildren(...parts);
    statusLine.dataset.state = said.state;
    statusLine.classList.toggle("failed", said.failed || said.lines.some((l) => l.startsWith("vexa: ")));
  }
  // `state` names it for scripts (data-state), `parts` are words to join.
  function setStatus(state, parts, failed) {
    said = { state, parts, lines: [], failed: !!failed };
    showStatus();
  }
  // A line of the host's, as it wrote it.
  function addStatusLine(text) {
    said.lines.push(text);
    showStatus();
  }

  let helpState = "idle";
  function setHelp(state) {
    helpState = state;
    helpLine.textContent = words.help[state];
  }

  function showWords() {
    words = window.vexaWords[languageSelect.value];
    document.documentElement.lang = languageSelect.value;
    document.title = words.title;
    for (const element of document.querySelectorAll("[data-word]")) element.textContent = words[element.dataset.word];
    keys.setAttribute("aria-label", words.screen);
    canvas.setAttribute("aria-label", words.screen);
    imageName.textContent = chosenName || words.noImage;
    showPartitions();
    showSave();
    showStatus();
    setHelp(helpState);
  }
  languageSelect.addEventListener("change", showWords);

  // --- The picture ---------------------------------------------------------

  // The largest whole number of device pixels per machine pixel at which
  // the screen fits between the controls and the lines under it; where not
  // even 2 fits, the largest scale that fits, drawn pixelated.
  const main = document.querySelector("main");
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = main.clientWidth - 16, height = main.clientHeight - 16;
    const whole = Math.floor(Math.min((width * ratio) / 640, (height * ratio) / 400));
    const scale = whole >= 2 ? whole / ratio : Math.max(0.25, Math.min(width / 640, height / 400));
    canvas.style.width = 640 * scale + "px";
    canvas.style.height = 400 * scale + "px";
    page.scale = scale * ratio;
  }
  // Sized on the next frame, not inside the observer's own delivery: a size
  // set there that moves the layout again would be a loop the browser reports.
  let fitting = 0;
  new ResizeObserver(() => {
    if (!fitting) fitting = requestAnimationFrame(() => { fitting = 0; fitCanvas(); });
  }).observe(main);
  // A change of the display's density (another monitor, a zoom) is no resize.
  (function watchDensity() {
    const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener("change", () => { fitCanvas(); watchDensity(); }, { once: true });
  })();

  function machinePoint(event) {
    const box = canvas.getBoundingClientRect();
    return [Math.floor(((event.clientX - box.left) * 640) / box.width),
            Math.floor(((event.clientY - box.top) * 400) / box.height)];
  }

  // --- What the program takes now ------------------------------------------

  // Read off the trace as it comes: each screen sets the pointer's range as
  // it opens (mouse function 7, its left and right edges), the count prints
  // its percentages at line 12, column 34, and a failed copy waits for a key.
  const SCREEN_RANGES = { "150 450": "menu", "0 639": "viewer", "120 420": "farewell" };
  function follow(line) {
    let state = null, match;
    if ((match = /^mouse 7 0 (-?\d+) (-?\d+) ->/.exec(line))) state = SCREEN_RANGES[`${match[1]} ${match[2]}`];
    else if (line.startsWith('print 12 34 - "')) state = "count";
    else if ((match = /^command .* -> (\d+)$/.exec(line))) state = match[1] === "0" ? "count" : "failed";
    if (state && state !== helpState) setHelp(state);
  }

  // --- The module's host ---------------------------------------------------

  const host = {
    events: [],
    waiter: null,  // { wakeUp, timer, onEvent }
    // Resumes the program after `ms` (0: after the browser's waiting tasks,
    // through a message rather than a timer, which browsers hold back), or on
    // the next event when `onEvent`; -1 waits for an event alone.
    wait(ms, onEvent, wakeUp) {
      const waiter = { wakeUp, timer: null, onEvent };
      host.waiter = waiter;
      if (onEvent && host.events.length) return host.resume(waiter);
      if (ms === 0) { host.channel.port2.postMessage(0); return; }
      if (ms > 0) waiter.timer = setTimeout(() => host.resume(waiter), ms);
    },
    resume(waiter) {
      if (host.waiter !== waiter) return;
      host.waiter = null;
      if (waiter.timer !== null) clearTimeout(waiter.timer);
      // The program runs until its next wait.
      const from = performance.now();
      waiter.wakeUp();
      page.figures.programMs += performance.now() - from;
    },
    push(event) {
      if (!running) return;
      host.events.push(event);
      const waiter = host.waiter;
      if (waiter && waiter.onEvent) host.resume(waiter);
    },
    present(pixels, width, height) {
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
      if (framePending) {
        framePending = false;
        page.figures.firstFrame = performance.now() - startedAt;
      }
    },
    bell() {
      if (!host.audio) return;
      const audio = host.audio, now = audio.currentTime;
      const tone = audio.createOscillator(), level = audio.createGain();
      // The PC-98's buzzer: a square wave of about 2 kHz for a tenth of a second.
      tone.type = "square";
      tone.frequency.value = 2000;
      level.gain.setValueAtTime(0, now);
      level.gain.linearRampToValueAtTime(0.08, now + 0.002);
      level.gain.setValueAtTime(0.08, now + 0.098);
      level.gain.linearRampToValueAtTime(0, now + 0.1);
      tone.connect(level).connect(audio.destination);
      tone.start(now);
      tone.stop(now + 0.1);
    },
    line(kind, text) {
      if (kind === LINE.trace) {
        page.trace.push(text);
        follow(text);
      } else if (kind === LINE.error) addStatusLine(text);
      else console.log(text);
    },
    channel: new MessageChannel(),
    audio: null,
  };
  host.channel.port1.onmessage = () => { const w = host.waiter; if (w) host.resume(w); };

  // --- Input ---------------------------------------------------------------

  canvas.addEventListener("pointermove", (e) => {
    const [x, y] = machinePoint(e);
    host.push({ kind: EVENT.move, a: x, b: y });
  });
  canvas.addEventListener("pointerdown", (e) => {
    if (!running || (e.button !== 0 && e.button !== 2)) return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    keys.focus({ preventScroll: true });
    const [x, y] = machinePoint(e);
    host.push({ kind: EVENT.move, a: x, b: y });
    host.push({ kind: EVENT.button, a: e.button, b: 1 });
  });
  canvas.addEventListener("pointerup", (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    const [x, y] = machinePoint(e);
    host.push({ kind: EVENT.move, a: x, b: y });
    host.push({ kind: EVENT.button, a: e.button, b: 0 });
  });
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  window.addEventListener("blur", () => host.push({ kind: EVENT.release }));

  // The screen's keys go to the program only while a run is on; Shift+Tab
  // always leaves it, and once the run has ended Tab does too.
  keys.addEventListener("keydown", (e) => {
    if (!running) return;
    // While the input method composes, its keys are its own.
    if (e.isComposing || e.keyCode === 229) return;
    const code = CODE_KEYS.indexOf(e.key);
    if (code < 0 || e.altKey || e.ctrlKey || e.metaKey || (e.key === "Tab" && e.shiftKey)) return;
    e.preventDefault();
    host.push({ kind: EVENT.codeKey, a: code });
  });
  // Typed characters, directly or through the input method, arrive as text.
  keys.addEventListener("input", (e) => {
    if (e.isComposing) return;
    if (keys.value) host.push({ kind: EVENT.text, text: keys.value });
    keys.value = "";
  });
  keys.addEventListener("compositionend", (e) => {
    if (e.data) host.push({ kind: EVENT.text, text: e.data });
    keys.value = "";
  });

  // --- The image -----------------------------------------------------------

  function setRunnable() {
    const folder = tailInput.value.trim() !== "";
    startButton.disabled = !module || !image || running || !folder;
    demoButton.disabled = !module || running;
    imageInput.disabled = !module || running;
    imageInput.parentElement.classList.toggle("disabled", imageInput.disabled);
    partitionSelect.disabled = running;
    tailInput.disabled = running;
    // The screen is in the order of the controls while a run is on.
    keys.tabIndex = running ? 0 : -1;
  }
  tailInput.addEventListener("input", setRunnable);

  function showPartitions() {
    if (!image) return;
    // A D88 file's N are its disks.
    partitionLabel.firstElementChild.textContent = image.floppy ? words.disk : words.partition;
    for (const option of partitionSelect.options) {
      const p = image.partitions.find((q) => String(q.number) === option.value);
      option.textContent = words.partitionOption(p);
    }
  }

  // The label says what a click does: write the file back where the page
  // holds it through the File System Access API, else download a copy.
  function showSave() {
    const inPlace = image ? !!image.handle : !!window.showOpenFilePicker;
    saveButton.textContent = inPlace ? words.saveInPlace : words.saveCopy;
  }

  // The chosen partition's first data folder, or the status says there is none.
  function fillTail() {
    const chosen = image.partitions.find((p) => String(p.number) === partitionSelect.value) || image.partitions[0];
    tailInput.value = chosen.folders.length ? chosen.folders[0] : "";
    const ready = image.archive ? ["fromArchive", image.name, image.archive] : ["imageReady", image.name];
    if (chosen.folders.length) setStatus("image", [ready]);
    else if (image.partitions.length > 1) setStatus("no-folder", [ready, ["noFolderThere", chosen.number]]);
    else setStatus("no-folder", [ready, ["noFolder"]]);
    setRunnable();
  }
  partitionSelect.addEventListener("change", fillTail);

  // The module's listing of `bytes`: its partitions, or what refuses it.
  function inspect(bytes) {
    const room = module._vexa_page_image_room(bytes.length);
    module.HEAPU8.set(bytes, room);
    return JSON.parse(module.UTF8ToString(module._vexa_page_inspect()));
  }

  // Takes the bytes into the module and shows what they hold.
  function takeImage(name, bytes, handle, archive) {
    image = null;
    page.exitStatus = null;
    saveButton.disabled = true;
    partitionSelect.textContent = "";
    partitionLabel.hidden = true;
    imageName.textContent = chosenName = name;
    const answer = inspect(bytes);
    if (answer.error !== undefined) {
      setStatus("refused", []);
      addStatusLine(`vexa: ${name}: ${answer.error}`);
      setRunnable();
      return;
    }
    image = { name, handle, archive, partitions: answer.partitions, floppy: answer.floppy, saved: true };
    for (const p of answer.partitions) {
      const option = document.createElement("option");
      option.value = p.number;
      partitionSelect.append(option);
    }
    // The first partition that holds a data folder is the one meant.
    const meant = answer.partitions.find((p) => p.folders.length) || answer.partitions[0];
    partitionSelect.value = String(meant.number);
    partitionLabel.hidden = answer.partitions.length < 2;
    showPartitions();
    showSave();
    fillTail();
  }

  // A ZIP archive holding one disk image is opened as that image, read
  // only (its handle is never written through); any other archive is told.
  async function takeArchive(file, bytes, kind) {
    const refuse = (parts) => {
      image = null;
      setStatus("archive", parts, true);
      showSave();
      setRunnable();
    };
    if (kind !== "ZIP") return refuse([["archive", kind]]);
    const found = [], unreadable = [];
    for (const entry of archives.zipEntries(bytes)) {
      if (!archives.readable(entry)) {
        unreadable.push(entry.name);
        continue;
      }
      const data = await archives.zipEntry(bytes, entry);
      if (inspect(data).error === undefined) found.push({ entry, data });
    }
    if (found.length === 1) {
      const { entry, data } = found[0];
      return takeImage(entry.name.split("/").pop(), data, null, file.name);
    }
    if (found.length > 1) return refuse([["zipSeveral", found.length]]);
    if (unreadable.length) return refuse([["zipUnreadable", unreadable[0]]]);
    refuse([["zipNone"]]);
  }

  // Another image in place of one changed and not saved only when the user says so.
  const mayReplace = () => !image || image.saved || window.confirm(words.discard(image.name));

  async function takeFile(file, handle) {
    if (!mayReplace()) return;
    setStatus("reading", [["reading", file.name]]);
    imageName.textContent = chosenName = file.name;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const kind = archives.kindOf(bytes);
      if (kind) await takeArchive(file, bytes, kind);
      else takeImage(file.name, bytes, handle || null, null);
    } catch (error) {
      image = null;
      setStatus("refused", []);
      addStatusLine(`vexa: ${file.name}: ${error.message || error}`);
      setRunnable();
    }
  }

  imageInput.addEventListener("change", () => {
    if (imageInput.files.length) takeFile(imageInput.files[0], null);
  });
  // Where the browser can give the file itself, the image is opened through
  // it, so that `save` can write it back in place.
  imageInput.addEventListener("click", async (e) => {
    if (!window.showOpenFilePicker) return;
    e.preventDefault();
    let handles;
    try {
      handles = await window.showOpenFilePicker({ multiple: false });
    } catch (error) {
      return;  // the user closed the picker
    }
    await takeFile(await handles[0].getFile(), handles[0]);
  });

  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", async (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    if (running || !module) return;
    const item = [...e.dataTransfer.items].find((i) => i.kind === "file");
    if (!item) return;
    const handle = item.getAsFileSystemHandle ? await item.getAsFileSystemHandle().catch(() => null) : null;
    const file = item.getAsFile();
    if (file) await takeFile(file, handle && handle.kind === "file" ? handle : null);
  });

  // The single file carries the module and the demo disk inside it, as gzip
  // in base64 (scripts/make-single-page.py); the site has them beside it.
  async function embedded(id) {
    const element = document.getElementById(id);
    if (!element) return null;
    if (!window.DecompressionStream) throw new Error(words.noUnpacking);
    const text = element.textContent;
    const packed = Uint8Array.fromBase64 ? Uint8Array.fromBase64(text) : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return archives.inflate(packed, "gzip");
  }

  demoButton.addEventListener("click", async () => {
    if (!mayReplace()) return;
    setStatus("reading", [["reading", "demo.hdi"]]);
    try {
      let bytes = await embedded("vexa-packed-demo");
      if (!bytes) {
        const response = await fetch("demo.hdi");
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        bytes = new Uint8Array(await response.arrayBuffer());
      }
      takeImage("demo.hdi", bytes, null, null);
    } catch (error) {
      setStatus("refused", []);
      addStatusLine(`vexa: demo.hdi: ${error.message || error}`);
    }
  });

  // --- The run -------------------------------------------------------------

  startButton.addEventListener("click", async () => {
    if (!image || running) return;
    // The bell may sound only once the user has done something on the page.
    if (!host.audio && window.AudioContext) host.audio = new AudioContext();
    if (host.audio && host.audio.state === "suspended") host.audio.resume();
    running = true;
    setRunnable();
    saveButton.disabled = true;
    page.exitStatus = null;
    page.trace = [];
    host.events = [];
    setStatus("running", [["running", image.name, tailInput.value.trim()]]);
    setHelp("starting");
    // Nothing of an earlier run stays on the screen.
    context.fillStyle = "#000";
    context.fillRect(0, 0, 640, 400);
    canvas.classList.remove("waiting");
    keys.focus({ preventScroll: true });
    startedAt = performance.now();
    framePending = true;
    // The partition as @N names it, 0 for the only one.
    const partition = image.partitions.length > 1 ? Number(partitionSelect.value) : 0;
    let status;
    try {
      status = await module.ccall("vexa_page_start", "number", ["string", "number", "string", "string"],
                                  [image.name, partition, tailInput.value.trim(), languageSelect.value],
                                  { async: true });
    } catch (error) {
      status = 70;
      addStatusLine(`vexa: internal fault: ${error.message || error}`);
    }
    ended(status);
  });

  function ended(status) {
    running = false;
    canvas.classList.add("waiting");
    if (module._vexa_page_changed() !== 0) image.saved = false;
    const lines = said.lines;
    const changed = image.saved ? [] : [image.handle ? ["changedInPlace", image.name] : ["changedCopy"]];
    setStatus("ended", [["ended", status], ...changed], status !== 0);
    for (const line of lines) addStatusLine(line);
    saveButton.disabled = image.saved;
    page.exitStatus = status;
    setHelp(image.saved ? "ended" : "endedChanged");
    setRunnable();
  }

  // --- Saving --------------------------------------------------------------

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The browser writes a file beside the user's and puts it in place when
  // closed: the image on disk is whole, old or new, whatever happens.
  async function writeBack(handle, bytes) {
    if (handle.requestPermission && (await handle.requestPermission({ mode: "readwrite" })) !== "granted")
      throw new Error("no permission to write it");
    const writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
  }

  saveButton.addEventListener("click", async () => {
    if (!image || running) return;
    const bytes = page.imageBytes();
    let failure = null;
    if (image.handle) {
      try {
        await writeBack(image.handle, bytes);
        image.saved = true;
        saveButton.disabled = true;
        setStatus("saved", [["writtenBack", image.name]]);
        setHelp("ended");
        return;
      } catch (error) {
        failure = `vexa: ${image.name}: cannot write it back (${error.message || error}); downloading it instead`;
      }
    }
    download(image.name, bytes);
    image.saved = true;
    saveButton.disabled = true;
    setStatus("saved", [["downloaded", image.name]]);
    if (failure) addStatusLine(failure);
    setHelp("ended");
  });

  // Nothing reaches the user's file before `save`: a page closed during a
  // run leaves it as it was. A changed image not yet saved is asked about.
  window.addEventListener("beforeunload", (e) => {
    if (image && !image.saved) {
      e.preventDefault();
      e.returnValue = "";
    }
  });

  // --- Loading -------------------------------------------------------------

  fitCanvas();
  context.fillStyle = "#000";
  context.fillRect(0, 0, 640, 400);
  showWords();
  setRunnable();
  page.ready = embedded("vexa-packed-wasm")
    .then((wasmBinary) => createVexa(wasmBinary ? { vexaHost: host, wasmBinary } : { vexaHost: host }))
    .then((m) => {
      module = m;
      // The module's script runs host.wait etc. through Module.vexaHost.
      module.vexaHost = host;
      page.figures.ready = performance.now();
      setStatus("ready", [["ready"]]);
      setRunnable();
      return page;
    }, (error) => {
      setStatus("failed", [], true);
      addStatusLine(`vexa: the module did not load: ${error.message || error}`);
      throw error;
    });
})();
