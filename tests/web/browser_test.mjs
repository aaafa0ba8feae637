// The page in a real browser: Debian's chromium driven by puppeteer-core,
// the page served on 127.0.0.1. An HDI picked through `image`, real clicks on
// the canvas at the menu's Windows item, the count, the farewell screen, a
// key; the image's bytes checked with fsck.fat and mtools and saved as a
// download (and written back in place where the page opened it through the
// File System Access API); the demo disk through the viewer and back, its
// trace as the native run's; an image of no known format refused in words.
// Prints the page's figures as "figure NAME VALUE" lines.
//   node browser_test.mjs WEB_DIR NATIVE_VEXA SOURCE_DIR
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";
import { Checks, makeImage, run, scratch } from "./support.mjs";

const [webDir, native, sourceDir] = process.argv.slice(2);
const checks = new Checks();
const work = scratch("vexa-browser-");

const kCopyDone = 'print 12 37 nl " 100% 終了"';

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
  const file = path.join(webDir, path.normalize(name));
  if (!file.startsWith(path.resolve(webDir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const executablePath = ["/usr/lib/chromium/chromium", "/usr/bin/chromium"].find((p) => fs.existsSync(p));
const browser = await puppeteer.launch({
  executablePath, headless: true,
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required"],
});

const errors = [];
async function openPage(what) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => errors.push(`${what}: ${e.message}`));
  page.on("console", (m) => { if (m.type() === "error") errors.push(`${what}: console: ${m.text()}`); });
  await page.goto(address);
  await page.evaluate(() => window.vexaPage.ready.then(() => true));
  return page;
}
const status = (page) => page.$eval("#status", (e) => e.textContent);
const trace = (page) => page.evaluate(() => window.vexaPage.trace.slice());
async function until(page, fn, arg, what, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
    return true;
  } catch (e) {
    return checks.check(false, `${what} (status: ${await status(page)})`);
  }
}
// Until the program has drawn what it was asked for and only polls again.
async function settled(page) {
  let last = -1;
  for (let i = 0; i < 100; i++) {
    const n = await page.evaluate(() => window.vexaPage.trace.length);
    if (n === last) return;
    last = n;
    await new Promise((r) => setTimeout(r, 150));
  }
}
// A click at a machine pixel, through the browser's own mouse.
async function clickAt(page, x, y) {
  const box = await (await page.$("#screen")).boundingBox();
  await page.mouse.click(box.x + ((x + 0.5) * box.width) / 640, box.y + ((y + 0.5) * box.height) / 400);
}
// Consecutive equal lines as one: the page's program polls as often as the browser lets it.
const collapse = (lines) => lines.filter((line, i) => line !== lines[i - 1]);
// The page's trace against a native headless run's on a copy of `image`,
// with the same keys in its script.
async function sameAsNative(page, image, script, options, what) {
  const dir = fs.mkdtempSync(path.join(work, "native-"));
  fs.copyFileSync(image, path.join(dir, "disk.hdi"));
  fs.writeFileSync(path.join(dir, "input.txt"), script);
  const r = run(native, ["--headless", "--drive", "A=disk.hdi", "--input", "input.txt", "--trace", "trace.txt",
                         ...options, "A:\\ZORVIK"], { cwd: dir });
  checks.equal(r.status, 0, `${what}: the native run`);
  const theirs = collapse(fs.readFileSync(path.join(dir, "trace.txt"), "utf8").trimEnd().split("\n"));
  const mine = collapse(await trace(page));
  const first = mine.findIndex((line, i) => line !== theirs[i]);
  checks.check(first < 0 && mine.length === theirs.length && mine.length > 10,
               `${what}: the trace is the native run's (first difference at line ${first}: ${mine[first]} / ${theirs[first]})`);
}

// --- An HDI through `image`, the Windows item clicked ----------------------
const hdi = path.join(work, "game.hdi");
makeImage(sourceDir, path.join(sourceDir, "examples/disk"), hdi);
const original = fs.readFileSync(hdi);
// Where its partition lies, as the image tool says.
const info = JSON.parse(run(native, ["image", "info", "--json", hdi]).stdout);
const partitionAt = info.partitions[0].offset, partitionBytes = info.partitions[0].size;
{
  const page = await openPage("hdi");
  const figures = await page.evaluate(() => window.vexaPage.figures);
  console.log(`figure ready_ms ${figures.ready.toFixed(1)}`);
  checks.equal(await page.$eval("#start", (e) => e.disabled), true, "start before an image");
  await (await page.$("#image")).uploadFile(hdi);
  await until(page, () => document.querySelector("#status").textContent.startsWith("ready: game.hdi"), null,
              "the picked image is ready");
  checks.equal(await page.$eval("#tail", (e) => e.value), "A:\\ZORVIK", "the data folder found");
  checks.equal(await page.$eval("#partition", (e) => e.offsetParent === null), true,
               "no partition select shown for one partition");
  checks.equal(await page.$eval("#save", (e) => e.disabled), true, "save before a run");
  await page.click("#start");
  await until(page, () => window.vexaPage.figures.firstFrame !== null, null, "the menu's first frame");
  console.log(`figure first_frame_ms ${(await page.evaluate(() => window.vexaPage.figures.firstFrame)).toFixed(1)}`);
  await settled(page);
  const scale = await page.evaluate(() => {
    const c = document.querySelector("#screen");
    return (c.getBoundingClientRect().width * devicePixelRatio) / 640;
  });
  checks.check(Number.isInteger(Math.round(scale * 1000) / 1000), `a whole scale in device pixels, not ${scale}`);

  const clicked = Date.now();
  await clickAt(page, 200, 128);
  await until(page, (line) => window.vexaPage.trace.includes(line), kCopyDone, "the count reaches 100%");
  const counted = Date.now() - clicked;
  // The count is paced as in the window (about 1.5 s), not run flat out.
  checks.check(counted > 1000, `the count took ${counted} ms`);
  const lines = await trace(page);
  checks.check(lines.includes('print 12 36 - " 50 "'), "the count showed its steps");
  checks.check(lines.includes("command copy A:\\SETUP\\AUTOEXEC.WIN A:\\AUTOEXEC.BAT > nul -> 0"),
               "the copy was made");
  await settled(page);
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), null, "exitStatus before the end");
  checks.equal(await page.$eval("#save", (e) => e.disabled), true, "save while the program runs");
  await page.keyboard.type("x");
  await until(page, () => window.vexaPage.exitStatus !== null, null, "the farewell screen ends on a key");
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), 0, "exitStatus");
  checks.check((await status(page)).includes("ended with exit status 0"), "the status says how it ended");
  checks.equal((await trace(page)).at(-1), "exit 0", "the trace's last line");

  const bytes = Buffer.from(await page.evaluate(() => Array.from(window.vexaPage.imageBytes())));
  checks.equal(bytes.length, original.length, "imageBytes() is the whole image");
  const volume = path.join(work, "volume.img");
  fs.writeFileSync(volume, bytes.subarray(partitionAt, partitionAt + partitionBytes));
  const fsck = run("fsck.fat", ["-n", volume]);
  checks.equal(fsck.status, 0, `fsck.fat finds the volume sound (${fsck.stdout.trim()})`);
  const type = run("mtype", ["-i", volume, "::AUTOEXEC.BAT"], { env: { ...process.env, MTOOLS_SKIP_CHECK: "1" } });
  checks.equal(type.stdout, fs.readFileSync(path.join(sourceDir, "examples/disk/SETUP/AUTOEXEC.WIN"), "latin1"),
               "mtools reads the switched startup file");

  const downloads = path.join(work, "downloads");
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  checks.equal(await page.$eval("#save", (e) => e.disabled), false, "save after a run that changed the image");
  await page.click("#save");
  const saved = path.join(downloads, "game.hdi");
  for (let i = 0; i < 200 && !(fs.existsSync(saved) && fs.statSync(saved).size === bytes.length); i++)
    await new Promise((r) => setTimeout(r, 50));
  checks.check(fs.existsSync(saved) && fs.readFileSync(saved).equals(bytes), "save downloads the image's bytes");
  await page.close();
}

// --- The same through the File System Access API: written back in place ----
{
  const page = await openPage("in place");
  // Headless chromium cannot show the picker: a handle that keeps what is written stands in for the user's file.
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
  await page.click("#image");
  await until(page, () => document.querySelector("#status").textContent.startsWith("ready: game.hdi"), null,
              "the image opened through the API is ready");
  await page.select("#language", "en");
  await page.click("#start");
  await until(page, () => window.vexaPage.figures.firstFrame !== null, null, "the first frame");
  await settled(page);
  // Text as an input method hands it over: one key text in Shift-JIS.
  await page.keyboard.sendCharacter("あ");
  await settled(page);
  await page.keyboard.type("1");
  await until(page, () => window.vexaPage.trace.some((l) => l.startsWith("command ")), null, "the switch by its key");
  await settled(page);
  await page.keyboard.type("x");
  await until(page, () => window.vexaPage.exitStatus === 0, null, "the end");
  checks.equal(await page.evaluate(() => window.written), null, "nothing written back before save");
  await page.click("#save");
  await until(page, () => window.written !== null, null, "save writes back in place");
  checks.check(await page.evaluate(() => {
    const all = window.vexaPage.imageBytes(), parts = window.written;
    const joined = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { joined.set(p, at); at += p.length; }
    return joined.length === all.length && joined.every((b, i) => b === all[i]);
  }), "the bytes written back are the image's");
  checks.check((await status(page)).startsWith("saved game.hdi in place"), "the status says it was saved in place");
  await sameAsNative(page, hdi, "poll\nkey \\x82\\xa0\npoll\nkey 1\npoll\nkey x\npoll\n", ["--language", "en"], "in English");
  await page.close();
}

// --- The demo disk through the viewer and back ------------------------------
{
  const page = await openPage("demo");
  await page.click("#demo");
  await until(page, () => document.querySelector("#status").textContent.startsWith("ready: demo.hdi"), null,
              "the demo disk is ready");
  checks.equal(await page.$eval("#tail", (e) => e.value), "A:\\ZORVIK", "the demo's data folder");
  await page.click("#start");
  await until(page, () => window.vexaPage.figures.firstFrame !== null, null, "the demo's first frame");
  await settled(page);
  // The README's picture of the page, when asked for (scripts/make-pictures.sh).
  if (process.env.VEXA_PAGE_PICTURE) {
    await page.setViewport({ width: 1360, height: 940 });
    await settled(page);
    await page.screenshot({ path: process.env.VEXA_PAGE_PICTURE });
  }
  // Idle at the menu: the page's main thread, as the browser counts it.
  await new Promise((r) => setTimeout(r, 500));
  const before = await page.metrics();
  await new Promise((r) => setTimeout(r, 3000));
  const after = await page.metrics();
  const busy = (after.TaskDuration - before.TaskDuration) / (after.Timestamp - before.Timestamp);
  console.log(`figure idle_main_thread_percent ${(busy * 100).toFixed(2)}`);
  for (const key of ["3", "ArrowDown", "ArrowDown", "Escape", "0", "x"]) {
    if (key.length === 1) await page.keyboard.type(key);
    else await page.keyboard.press(key);
    await settled(page);
  }
  await until(page, () => window.vexaPage.exitStatus === 0, null, "the demo ends with 0");
  checks.equal(await page.$eval("#save", (e) => e.disabled), true, "save stays disabled: the image did not change");

  await sameAsNative(page, path.join(webDir, "demo.hdi"), "poll\nkey 3\npoll\nkey \\x0a\npoll\nkey \\x0a\npoll\nkey esc\npoll\nkey 0\npoll\nkey x\npoll\n",
                     [], "the demo through the viewer");
  await page.close();
}

// --- Two partitions: the select picks the second ---------------------------
{
  // The HDI's partition twice over: the table's entry copied after the first,
  // the disk longer by as many cylinders.
  const headerBytes = original.readUInt32LE(8), sectorBytes = original.readUInt32LE(16);
  const cylinderBytes = sectorBytes * original.readUInt32LE(20) * original.readUInt32LE(24);
  const partCylinders = partitionBytes / cylinderBytes, cylinders = original.readUInt32LE(28);
  const two = Buffer.concat([original, Buffer.alloc(partitionBytes)]);
  two.writeUInt32LE(original.readUInt32LE(12) + partitionBytes, 12);
  two.writeUInt32LE(cylinders + partCylinders, 28);
  const table = headerBytes + sectorBytes;
  two.copy(two, table + 32, table, table + 32);
  two.writeUInt16LE(two.readUInt16LE(table + 10) + partCylinders, table + 32 + 10);
  two.writeUInt16LE(two.readUInt16LE(table + 14) + partCylinders, table + 32 + 14);
  original.copy(two, partitionAt + partitionBytes, partitionAt, partitionAt + partitionBytes);
  const twoFile = path.join(work, "two.hdi");
  fs.writeFileSync(twoFile, two);
  const page = await openPage("two partitions");
  await (await page.$("#image")).uploadFile(twoFile);
  await until(page, () => document.querySelector("#status").textContent.startsWith("ready: two.hdi"), null,
              "the image of two partitions is ready");
  checks.equal(await page.$eval("#partition", (e) => e.offsetParent !== null && e.options.length), 2,
               "the partition select shows both");
  await page.select("#partition", "2");
  checks.equal(await page.$eval("#tail", (e) => e.value), "A:\\ZORVIK", "the second partition's data folder");
  await page.click("#start");
  await until(page, () => window.vexaPage.figures.firstFrame !== null, null, "the second partition's menu");
  await settled(page);
  await page.keyboard.type("1");
  await until(page, (line) => window.vexaPage.trace.includes(line), kCopyDone, "the switch on the second partition");
  await settled(page);
  await page.keyboard.type("x");
  await until(page, () => window.vexaPage.exitStatus === 0, null, "the end on the second partition");
  const after = Buffer.from(await page.evaluate(() => Array.from(window.vexaPage.imageBytes())));
  checks.check(after.subarray(0, partitionAt + partitionBytes).equals(two.subarray(0, partitionAt + partitionBytes)),
               "the first partition is as it was");
  checks.check(!after.equals(two), "the copy went into the second partition");
  await page.close();
}

// --- An image of no known format --------------------------------------------
{
  const page = await openPage("junk");
  const junk = path.join(work, "junk.img");
  fs.writeFileSync(junk, Buffer.alloc(5000, 0x41));
  await (await page.$("#image")).uploadFile(junk);
  await until(page, () => document.querySelector("#status").textContent.startsWith("vexa: junk.img: "), null,
              "a failure line for an image of no known format");
  checks.equal(await page.$eval("#start", (e) => e.disabled), true, "start stays disabled");
  console.log(`junk: ${await status(page)}`);
  await page.close();
}

checks.equal(errors.join("\n"), "", "no page errors");
const gzipped = ["vexa.wasm", "vexa.js"].reduce(
  (n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(webDir, f)), { level: 9 }).length, 0);
console.log(`figure module_gzip_kb ${(gzipped / 1024).toFixed(0)}`);
await browser.close();
server.close();
checks.finish();
