// The page in a real browser (drivers.mjs: chromium, firefox or webkit),
// twice: the site folder served on 127.0.0.1, and vexa.html opened from the
// disk (file://, nothing fetched). In each: an HDI picked through `image`,
// real clicks on the canvas at the menu's Windows item, the count, the
// farewell screen, a key; the image's bytes checked with fsck.fat and mtools
// and saved as a download (and written back in place where the page holds
// the file through the File System Access API); the demo disk through the
// viewer and back, its trace as the native run's; what the page says and
// takes at each step (page_checks.mjs). Prints the page's figures as
// "figure NAME VALUE" lines; with `figures`, measures them alone, for the
// bench (scripts/bench-web.sh).
//   node browser_test.mjs BROWSER WEB_DIR NATIVE_VEXA SOURCE_DIR [figures]
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { launch } from "./drivers.mjs";
import { archiveChecks, choiceChecks, keyboardChecks } from "./page_checks.mjs";
import { Checks, makeImage, run, scratch } from "./support.mjs";

const [browserName, webDir, native, sourceDir, only] = process.argv.slice(2);
const site = path.join(webDir, "site");
const checks = new Checks();
const work = scratch("vexa-browser-");

const kCopied = "command copy A:\\SETUP\\AUTOEXEC.WIN A:\\AUTOEXEC.BAT > nul -> 0";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
  const file = path.join(site, path.normalize(name));
  if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
// vexa.html alone in a folder of its own: it needs nothing beside it.
const alone = path.join(work, "alone");
fs.mkdirSync(alone);
fs.copyFileSync(path.join(webDir, "vexa.html"), path.join(alone, "vexa.html"));
const modes = { http: `http://127.0.0.1:${server.address().port}/`, file: `file://${path.join(alone, "vexa.html")}` };

const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);
const browser = await launch(browserName, { downloads });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test's helpers over one page, shared with page_checks.mjs.
const errors = [];
const t = {
  checks, work, sourceDir, native, browserName, site,
  // A page of the mode at 1366 x 768, the module ready, its words in `language`.
  async open(mode, what, language = "en") {
    const page = await browser.newPage();
    page.what = `${mode}: ${what}`;
    await page.setViewport(1366, 768);
    await page.goto(modes[mode]);
    const ready = await page.evaluate(() => window.vexaPage.ready.then(() => window.vexaPage.figures.ready));
    page.readyMs = ready;
    if (language) await page.select("#language", language);
    return page;
  },
  async close(page) {
    await page.close();
    errors.push(...page.errors.map((e) => `${page.what}: ${e}`));
  },
  status: (page) => page.evaluate(() => document.querySelector("#status").textContent),
  state: (page) => page.evaluate(() => document.querySelector("#status").dataset.state),
  help: (page) => page.evaluate(() => document.querySelector("#help").textContent),
  trace: (page) => page.evaluate(() => window.vexaPage.trace.slice()),
  value: (page, selector, key) => page.evaluate((s, k) => document.querySelector(s)[k], selector, key),
  async until(page, fn, arg, what, timeout = 20000) {
    if (await page.waitFor(fn, arg, timeout)) return true;
    return checks.check(false, `${page.what}: ${what} (status: ${await t.status(page)})`);
  },
  untilState: (page, state, what) =>
    t.until(page, (s) => document.querySelector("#status").dataset.state === s, state, `${what}: state ${state}`),
  // Until the first picture of a run is drawn and the program only polls.
  async started(page, what) {
    await t.until(page, () => window.vexaPage.figures.firstFrame !== null, null, `${what}: the first frame`);
    await t.settled(page);
  },
  // The switch that `key` picks at the menu, then a key at the farewell
  // screen: the program's exit status.
  async switchToTheEnd(page, key, what) {
    await page.type(key);
    await t.until(page, () => document.querySelector("#help").textContent.startsWith("The farewell screen"), null,
                  `${what}: the farewell screen`);
    await t.settled(page);
    await page.type("x");
    await t.until(page, () => window.vexaPage.exitStatus !== null, null, `${what}: the end`);
    return page.evaluate(() => window.vexaPage.exitStatus);
  },
  // Until the program has drawn what it was asked for and only polls again.
  async settled(page) {
    let last = -1;
    for (let i = 0; i < 100; i++) {
      const n = await page.evaluate(() => window.vexaPage.trace.length);
      if (n === last) return;
      last = n;
      await sleep(150);
    }
  },
  // A click at a machine pixel, through the browser's own mouse.
  async clickAt(page, x, y) {
    const box = await page.evaluate(() => {
      const b = document.querySelector("#screen").getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    });
    await page.clickAt(box.x + ((x + 0.5) * box.width) / 640, box.y + ((y + 0.5) * box.height) / 400);
  },
  async imageBytes(page) { return Buffer.from(await page.evaluate(() => window.vexaPage.imageBase64()), "base64"); },
  // What a click on `save` downloaded as `name`: where the browser saves
  // downloads, else (WebDriver gives no say over them) what the page handed
  // the browser, caught in the page.
  async catchDownloads(page) {
    if (browser.downloads) return;
    await page.evaluate(() => {
      window.vexaDownloads = {};
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        const name = this.download;
        fetch(this.href).then((r) => r.arrayBuffer()).then((b) => {
          let text = "";
          const bytes = new Uint8Array(b);
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          window.vexaDownloads[name] = btoa(text);
        });
        return click.call(this);
      };
    });
  },
  async downloaded(page, name, size) {
    if (!browser.downloads) {
      await page.waitFor((n) => window.vexaDownloads[n] !== undefined, name, 10000);
      const data = await page.evaluate((n) => window.vexaDownloads[n], name);
      return data === undefined ? null : Buffer.from(data, "base64");
    }
    const file = path.join(browser.downloads, name);
    for (let i = 0; i < 200 && !(fs.existsSync(file) && fs.statSync(file).size === size); i++) await sleep(50);
    if (!fs.existsSync(file)) return null;
    const bytes = fs.readFileSync(file);
    fs.rmSync(file);
    return bytes;
  },
  // The page's trace against a native headless run's on a copy of `image`,
  // with the same keys in its script.
  async sameAsNative(page, image, script, options, what) {
    const dir = fs.mkdtempSync(path.join(work, "native-"));
    fs.copyFileSync(image, path.join(dir, "disk.hdi"));
    fs.writeFileSync(path.join(dir, "input.txt"), script);
    const r = run(native, ["--headless", "--drive", "A=disk.hdi", "--input", "input.txt", "--trace", "trace.txt",
                           ...options, "A:\\ZORVIK"], { cwd: dir });
    checks.equal(r.status, 0, `${what}: the native run`);
    // Consecutive equal lines as one: the page's program polls as often as the browser lets it.
    const collapse = (lines) => lines.filter((line, i) => line !== lines[i - 1]);
    const theirs = collapse(fs.readFileSync(path.join(dir, "trace.txt"), "utf8").trimEnd().split("\n"));
    const mine = collapse(await t.trace(page));
    const first = mine.findIndex((line, i) => line !== theirs[i]);
    checks.check(first < 0 && mine.length === theirs.length && mine.length > 10,
                 `${page.what}: ${what}: the trace is the native run's (first difference at line ${first}: ` +
                 `${mine[first]} / ${theirs[first]})`);
  },
  // The HDI of a folder, made once.
  image(name, folder) {
    const file = path.join(work, name);
    if (!fs.existsSync(file)) makeImage(sourceDir, folder, file);
    return file;
  },
  figure(name, value) { console.log(`figure ${browserName}_${name} ${value.toFixed(2)}`); },
};

// --- An HDI through `image`, the Windows item clicked ----------------------
async function pickedAndClicked(t, mode) {
  const hdi = t.image("game.hdi", path.join(sourceDir, "examples/disk"));
  const original = fs.readFileSync(hdi);
  // Where its partition lies, as the image tool says.
  const info = JSON.parse(run(native, ["image", "info", "--json", hdi]).stdout);
  const partitionAt = info.partitions[0].offset, partitionBytes = info.partitions[0].size;
  const page = await t.open(mode, "picked");
  checks.equal(await t.value(page, "#start", "disabled"), true, `${mode}: start before an image`);
  await page.uploadFile("#image", hdi);
  await t.untilState(page, "image", "the picked image");
  checks.check((await t.status(page)).startsWith("ready: game.hdi"), `${mode}: the status names the image`);
  checks.equal(await t.value(page, "#tail", "value"), "A:\\ZORVIK", `${mode}: the data folder found`);
  checks.equal(await page.evaluate(() => document.querySelector("#partition").offsetParent), null,
               `${mode}: no partition select shown for one partition`);
  checks.equal(await t.value(page, "#save", "disabled"), true, `${mode}: save before a run`);
  await t.catchDownloads(page);
  await page.click("#start");
  await t.started(page, "the picked image");
  checks.check((await t.help(page)).startsWith("Main menu: 1 installs"), `${mode}: the help line at the menu`);

  const clicked = Date.now();
  await t.clickAt(page, 200, 128);
  await t.until(page, () => document.querySelector("#help").textContent.startsWith("Copying"), null,
                "the help line during the count");
  await t.until(page, (line) => window.vexaPage.trace.includes(line), kCopied, "the count reaches 100% and copies");
  const counted = Date.now() - clicked;
  // The count is paced as in the window (about 1.5 s), not run flat out.
  checks.check(counted > 1000, `${mode}: the count took ${counted} ms`);
  const lines = await t.trace(page);
  checks.check(lines.includes('print 12 36 - " 50 "'), `${mode}: the count showed its steps`);
  await t.until(page, () => document.querySelector("#help").textContent.startsWith("The farewell screen"), null,
                "the help line at the farewell screen");
  await t.settled(page);
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), null, `${mode}: exitStatus before the end`);
  checks.equal(await t.value(page, "#save", "disabled"), true, `${mode}: save while the program runs`);
  await page.type("x");
  await t.until(page, () => window.vexaPage.exitStatus !== null, null, "the farewell screen ends on a key");
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), 0, `${mode}: exitStatus`);
  checks.equal(await t.status(page), "ended with exit status 0; the image changed: Download a copy to keep it",
               `${mode}: the status says how it ended and what to do`);
  checks.equal((await t.trace(page)).at(-1), "exit 0", `${mode}: the trace's last line`);

  const bytes = await t.imageBytes(page);
  checks.equal(bytes.length, original.length, `${mode}: imageBase64() is the whole image`);
  const volume = path.join(work, "volume.img");
  fs.writeFileSync(volume, bytes.subarray(partitionAt, partitionAt + partitionBytes));
  const fsck = run("fsck.fat", ["-n", volume]);
  checks.equal(fsck.status, 0, `${mode}: fsck.fat finds the volume sound (${fsck.stdout.trim()})`);
  const type = run("mtype", ["-i", volume, "::AUTOEXEC.BAT"], { env: { ...process.env, MTOOLS_SKIP_CHECK: "1" } });
  checks.equal(type.stdout, fs.readFileSync(path.join(sourceDir, "examples/disk/SETUP/AUTOEXEC.WIN"), "latin1"),
               `${mode}: mtools reads the switched startup file`);

  checks.equal(await t.value(page, "#save", "disabled"), false, `${mode}: save after a run that changed the image`);
  checks.equal(await t.value(page, "#save", "textContent"), "Download a copy",
               `${mode}: save says it downloads a copy of a file picked through the input`);
  await page.click("#save");
  const saved = await t.downloaded(page, "game.hdi", bytes.length);
  checks.check(saved && saved.equals(bytes), `${mode}: save downloads the image's bytes`);
  checks.equal(await t.status(page), "downloaded as game.hdi: your original file is not changed",
               `${mode}: the status after the download`);
  checks.check(fs.readFileSync(hdi).equals(original), `${mode}: the picked file is as it was`);
  await t.close(page);
}

// --- The same through the File System Access API: written back in place ----
async function writtenBack(t, mode) {
  const hdi = t.image("game.hdi", path.join(sourceDir, "examples/disk"));
  const original = fs.readFileSync(hdi);
  const page = await t.open(mode, "in place");
  // Headless browsers cannot show the picker: a handle that keeps what is
  // written stands in for the user's file (Firefox and WebKit have no such
  // API of their own; the page takes it wherever it is).
  await page.evaluate((name, data) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name);
    window.written = null;
    const handle = {
      kind: "file", name,
      getFile: async () => file,
      requestPermission: async () => "granted",
      createWritable: async () => {
        const parts = [];
        return { write: async (b) => parts.push(new Uint8Array(b)), close: async () => { window.written = parts; } };
      },
    };
    window.showOpenFilePicker = async () => [handle];
  }, "game.hdi", original.toString("base64"));
  // A click as the page's own (WebDriver clicks no file input).
  await page.evaluate(() => document.querySelector("#image").click());
  await t.untilState(page, "image", "the image opened through the API");
  checks.equal(await t.value(page, "#save", "textContent"), "Save the image", `${mode}: save writes in place`);
  await page.click("#start");
  await t.started(page, "the image opened through the API");
  // Text as an input method hands it over: one key text in Shift-JIS.
  await page.sendCharacter("あ");
  await t.settled(page);
  await page.type("1");
  await t.until(page, () => window.vexaPage.trace.some((l) => l.startsWith("command ")), null, "the switch by its key");
  await t.settled(page);
  await page.type("x");
  await t.until(page, () => window.vexaPage.exitStatus === 0, null, "the end");
  checks.equal(await page.evaluate(() => window.written), null, `${mode}: nothing written back before save`);
  checks.equal(await t.status(page),
               "ended with exit status 0; the image changed: Save the image writes it back to game.hdi",
               `${mode}: the status says save writes it back`);
  await page.click("#save");
  await t.until(page, () => window.written !== null, null, "save writes back in place");
  checks.check(await page.evaluate(() => {
    const all = window.vexaPage.imageBytes(), parts = window.written;
    const joined = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { joined.set(p, at); at += p.length; }
    return joined.length === all.length && joined.every((b, i) => b === all[i]);
  }), `${mode}: the bytes written back are the image's`);
  checks.equal(await t.status(page), "written back to game.hdi", `${mode}: the status says where it went`);
  await t.sameAsNative(page, hdi, "poll\nkey \\x82\\xa0\npoll\nkey 1\npoll\nkey x\npoll\n", ["--language", "en"],
                       "in English");
  await t.close(page);
}

// --- The demo disk through the viewer and back, in Japanese -----------------
async function demoThroughTheViewer(t, mode) {
  const page = await t.open(mode, "demo", null);
  await page.click("#demo");
  await t.untilState(page, "image", "the demo disk");
  checks.equal(await t.status(page), "準備完了: demo.hdi", `${mode}: the page's words in Japanese at first`);
  checks.equal(await t.value(page, "#tail", "value"), "A:\\ZORVIK", `${mode}: the demo's data folder`);
  await page.click("#start");
  await t.started(page, "the demo");
  if (process.env.VEXA_PAGE_PICTURES && browserName === "chromium" && mode === "file")
    await page.screenshot(path.join(process.env.VEXA_PAGE_PICTURES, "page.png"));
  const helps = {};
  for (const key of ["3", "ArrowDown", "ArrowDown", "Escape", "0", "x"]) {
    if (key.length === 1) await page.type(key);
    else await page.press(key);
    await t.settled(page);
    helps[key] = await t.help(page);
  }
  checks.check(helps["3"].startsWith("起動ファイルの表示"), `${mode}: the help line in the viewer: ${helps["3"]}`);
  checks.check(helps["Escape"].startsWith("メインメニュー"), `${mode}: the help line back at the menu`);
  checks.check(helps["0"].startsWith("終了画面"), `${mode}: the help line at the farewell screen`);
  await t.until(page, () => window.vexaPage.exitStatus === 0, null, "the demo ends with 0");
  checks.equal(await t.value(page, "#save", "disabled"), true, `${mode}: save stays disabled: the image did not change`);
  checks.equal(await t.status(page), "終了しました(終了コード 0)", `${mode}: the end in Japanese`);
  await t.sameAsNative(page, path.join(site, "demo.hdi"),
                       "poll\nkey 3\npoll\nkey \\x0a\npoll\nkey \\x0a\npoll\nkey esc\npoll\nkey 0\npoll\nkey x\npoll\n",
                       [], "the demo through the viewer");
  await t.close(page);
}

// --- The figures: the demo disk from navigation to idle at the menu ---------
async function figures(mode) {
  const page = await t.open(mode, "figures", null);
  t.figure(`${mode}_ready_ms`, page.readyMs);
  await page.click("#demo");
  await t.untilState(page, "image", "the demo disk");
  await page.click("#start");
  await t.started(page, "the demo");
  t.figure(`${mode}_first_frame_ms`, await page.evaluate(() => window.vexaPage.figures.firstFrame));
  // Idle at the menu: the program's own time on the main thread (a poll that
  // finds nothing waits for an event), and the browser's count of all of it
  // where it gives one.
  await sleep(500);
  const before = [await page.evaluate(() => window.vexaPage.figures.programMs), await page.mainThreadMs()];
  const from = Date.now();
  await sleep(3000);
  const after = [await page.evaluate(() => window.vexaPage.figures.programMs), await page.mainThreadMs()];
  const wall = Date.now() - from;
  t.figure(`${mode}_idle_program_percent`, ((after[0] - before[0]) * 100) / wall);
  if (after[1] !== null) t.figure(`${mode}_idle_main_thread_percent`, ((after[1] - before[1]) * 100) / wall);
  await t.close(page);
}

const started = Date.now();
for (const mode of only === "figures" ? [] : ["http", "file"]) {
  const from = Date.now();
  for (const section of [pickedAndClicked, writtenBack, demoThroughTheViewer, choiceChecks, archiveChecks, keyboardChecks]) {
    const at = Date.now();
    await section(t, mode);
    if (process.env.VEXA_TIMES) console.log(`  ${section.name}: ${((Date.now() - at) / 1000).toFixed(1)} s`);
  }
  console.log(`${browserName} over ${mode}: ${((Date.now() - from) / 1000).toFixed(1)} s`);
}
for (const mode of ["http", "file"]) await figures(mode);
console.log(`${browserName}: ${((Date.now() - started) / 1000).toFixed(1)} s in all`);

checks.equal(errors.join("\n"), "", "no page errors");
const gzipped = ["vexa.wasm", "vexa.js"].reduce(
  (n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length, 0);
console.log(`figure module_gzip_kb ${(gzipped / 1024).toFixed(0)}`);
console.log(`figure single_file_kb ${(fs.statSync(path.join(webDir, "vexa.html")).size / 1024).toFixed(0)}`);
await browser.close();
server.close();
checks.finish();
