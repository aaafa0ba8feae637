// The page around the module: the image picked, dropped or the demo's, its
// partitions and data folder, the run on the canvas, and the changed image
// saved. Everything stays in the browser: the image never leaves it.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const imageInput = $("image"), demoButton = $("demo"), partitionSelect = $("partition");
  const partitionLabel = $("partition-label"), tailInput = $("tail"), startButton = $("start");
  const saveButton = $("save"), statusLine = $("status"), canvas = $("screen"), keys = $("keys");
  const languageSelect = $("language");
  const context = canvas.getContext("2d", { alpha: false });

  // The kinds of events and lines, as the module numbers them
  // (src/host/web/page_protocol.h, which a test holds this script to).
  const EVENT = { move: 1, button: 2, codeKey: 3, text: 4, release: 5 };
  const LINE = { trace: 1, error: 2, output: 3 };
  // KeyboardEvent.key of the keys that give a code of their own, in the
  // order of the key mapping's CodeKey (src/host/key_mapping.h).
  const CODE_KEYS = ["Escape", "Enter", "Backspace", "Tab", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"];

  let module = null;
  let image = null;  // { name, bytes, handle }: what the user chose
  let running = false;
  let startedAt = 0;
  let framePending = false;
  let statusLines = [];

  const page = {
    exitStatus: null,
    trace: [],
    imageBytes() {
      if (!module || !image) return new Uint8Array(0);
      const at = module._vexa_page_image(), size = module._vexa_page_image_size();
      return module.HEAPU8.slice(at, at + size);
    },
    // Measured by the page: from navigation to ready, and from a start to its first picture (ms).
    figures: { ready: null, firstFrame: null },
  };
  window.vexaPage = page;

  function setStatus(text, failed) {
    statusLines = [text];
    statusLine.textContent = text;
    statusLine.classList.toggle("failed", !!failed);
  }
  function addStatusLine(text) {
    statusLines.push(text);
    statusLine.textContent = statusLines.join("\n");
    if (text.startsWith("vexa: ")) statusLine.classList.add("failed");
  }

  // --- The picture ---------------------------------------------------------

  // The largest whole number of device pixels per machine pixel that fits.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const room = document.querySelector("main").clientWidth - 16;
    const height = window.innerHeight - document.querySelector("main").getBoundingClientRect().top - 16;
    const scale = Math.max(1, Math.floor(Math.min((room * ratio) / 640, (height * ratio) / 400)));
    canvas.style.width = (640 * scale) / ratio + "px";
    canvas.style.height = (400 * scale) / ratio + "px";
    page.scale = scale;
  }
  window.addEventListener("resize", fitCanvas);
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
      waiter.wakeUp();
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
      if (kind === LINE.trace) page.trace.push(text);
      else if (kind === LINE.error) addStatusLine(text);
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
  canvas.addEventListener("focus", () => keys.focus({ preventScroll: true }));
  window.addEventListener("blur", () => host.push({ kind: EVENT.release }));

  keys.addEventListener("keydown", (e) => {
    // While the input method composes, its keys are its own.
    if (e.isComposing || e.keyCode === 229) return;
    const code = CODE_KEYS.indexOf(e.key);
    if (code < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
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
    startButton.disabled = !module || !image || running;
    demoButton.disabled = !module || running;
    imageInput.disabled = !module || running;
    partitionSelect.disabled = running;
    languageSelect.disabled = running;
  }

  // Takes the bytes into the module and shows what they hold.
  function takeImage(name, bytes, handle) {
    image = null;
    page.exitStatus = null;
    saveButton.disabled = true;
    partitionSelect.textContent = "";
    partitionLabel.hidden = true;
    const room = module._vexa_page_image_room(bytes.length);
    module.HEAPU8.set(bytes, room);
    const answer = JSON.parse(module.UTF8ToString(module._vexa_page_inspect()));
    if (answer.error !== undefined) {
      setStatus(`vexa: ${name}: ${answer.error}`, true);
      setRunnable();
      return;
    }
    image = { name, handle, partitions: answer.partitions, saved: true };
    for (const p of answer.partitions) {
      const option = document.createElement("option");
      option.value = p.number;
      option.textContent = `${p.number}` + (p.folders.length ? ` (${p.folders[0]})` : "");
      partitionSelect.append(option);
    }
    partitionLabel.hidden = answer.partitions.length < 2;
    fillTail();
    setStatus(`ready: ${name}`);
    setRunnable();
  }

  function fillTail() {
    const chosen = image.partitions.find((p) => String(p.number) === partitionSelect.value) || image.partitions[0];
    tailInput.value = chosen.folders.length ? chosen.folders[0] : "";
  }
  partitionSelect.addEventListener("change", fillTail);

  async function takeFile(file, handle) {
    setStatus(`reading ${file.name}`);
    try {
      takeImage(file.name, new Uint8Array(await file.arrayBuffer()), handle || null);
    } catch (error) {
      setStatus(`vexa: ${file.name}: ${error.message || error}`, true);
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

  demoButton.addEventListener("click", async () => {
    setStatus("reading demo.hdi");
    try {
      const response = await fetch("demo.hdi");
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      takeImage("demo.hdi", new Uint8Array(await response.arrayBuffer()), null);
    } catch (error) {
      setStatus(`vexa: demo.hdi: ${error.message || error}`, true);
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
    setStatus("running");
    canvas.classList.remove("waiting");
    keys.focus({ preventScroll: true });
    startedAt = performance.now();
    framePending = true;
    // The partition as @N names it, 0 for the only one.
    const partition = image.partitions.length > 1 ? Number(partitionSelect.value) : 0;
    let status;
    try {
      status = await module.ccall("vexa_page_start", "number", ["string", "number", "string", "string"],
                                  [image.name, partition, tailInput.value, languageSelect.value], { async: true });
    } catch (error) {
      status = 70;
      addStatusLine(`vexa: internal fault: ${error.message || error}`);
    }
    running = false;
    canvas.classList.add("waiting");
    const changed = module._vexa_page_changed() !== 0;
    if (changed) image.saved = false;
    const failures = statusLines.slice(1);
    setStatus(`ended with exit status ${status}` + (changed ? "; the image changed: save it to keep it" : ""),
              status !== 0);
    for (const line of failures) addStatusLine(line);
    saveButton.disabled = image.saved;
    page.exitStatus = status;
    setRunnable();
  });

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

  saveButton.addEventListener("click", async () => {
    if (!image || running) return;
    const bytes = page.imageBytes();
    if (image.handle) {
      // The browser writes a file beside it and puts it in place when
      // closed: the image on disk is whole, old or new, whatever happens.
      try {
        if (image.handle.requestPermission &&
            (await image.handle.requestPermission({ mode: "readwrite" })) !== "granted")
          throw new Error("no permission to write it");
        const writable = await image.handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        image.saved = true;
        saveButton.disabled = true;
        setStatus(`saved ${image.name} in place`);
        return;
      } catch (error) {
        addStatusLine(`vexa: ${image.name}: cannot write it back (${error.message || error}); downloading it instead`);
      }
    }
    download(image.name, bytes);
    image.saved = true;
    saveButton.disabled = true;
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
  setRunnable();
  page.ready = createVexa({ vexaHost: host }).then((m) => {
    module = m;
    // The module's script runs host.wait etc. through Module.vexaHost.
    module.vexaHost = host;
    page.figures.ready = performance.now();
    setStatus("ready: choose a disk image or the demo disk");
    setRunnable();
    return page;
  }, (error) => {
    setStatus(`vexa: the module did not load: ${error.message || error}`, true);
    throw error;
  });
})();
