// What the page says and takes, beside the runs of browser_test.mjs (whose
// helpers `t` these take): its partitions and data folders, a failure, its
// words in both languages, the screen's size, the archives it is given in
// place of an image, and the keyboard alone.
import fs from "node:fs";
import path from "node:path";
import { makeZip, run } from "./support.mjs";

// The demo disk's folder without its data folder, made once.
function plainFolder(t) {
  const folder = path.join(t.work, "plain");
  if (!fs.existsSync(folder)) {
    fs.cpSync(path.join(t.sourceDir, "examples/disk"), folder, { recursive: true });
    fs.rmSync(path.join(folder, "ZORVIK"), { recursive: true });
  }
  return folder;
}

// An HDI of two partitions: the first `first`'s, the second `second`'s (two
// images of the same layout): the table's entry copied after the first, the
// disk longer by as many cylinders.
function twoPartitions(t, first, second, out) {
  const a = fs.readFileSync(first), b = fs.readFileSync(second);
  const info = JSON.parse(run(t.native, ["image", "info", "--json", first]).stdout);
  const partitionAt = info.partitions[0].offset, partitionBytes = info.partitions[0].size;
  const headerBytes = a.readUInt32LE(8), sectorBytes = a.readUInt32LE(16);
  const cylinderBytes = sectorBytes * a.readUInt32LE(20) * a.readUInt32LE(24);
  const partCylinders = partitionBytes / cylinderBytes;
  const two = Buffer.concat([a, Buffer.alloc(partitionBytes)]);
  two.writeUInt32LE(a.readUInt32LE(12) + partitionBytes, 12);
  two.writeUInt32LE(a.readUInt32LE(28) + partCylinders, 28);
  const table = headerBytes + sectorBytes;
  two.copy(two, table + 32, table, table + 32);
  two.writeUInt16LE(two.readUInt16LE(table + 10) + partCylinders, table + 32 + 10);
  two.writeUInt16LE(two.readUInt16LE(table + 14) + partCylinders, table + 32 + 14);
  b.copy(two, partitionAt + partitionBytes, partitionAt, partitionAt + partitionBytes);
  fs.writeFileSync(out, two);
  return { two, partitionAt, partitionBytes, name: info.partitions[0].name };
}

async function partitions(t, mode) {
  const { checks } = t;
  const game = t.image("game.hdi", path.join(t.sourceDir, "examples/disk"));
  const plain = t.image("plain.hdi", plainFolder(t));
  const file = path.join(t.work, "two.hdi");
  const { two, partitionAt, partitionBytes, name } = twoPartitions(t, plain, game, file);
  const page = await t.open(mode, "two partitions");
  await page.uploadFile("#image", file);
  await t.untilState(page, "image", "the image of two partitions");
  const mb = `${(partitionBytes / 1048576).toFixed(1)} MB`;
  checks.same(await page.evaluate(() => {
    const select = document.querySelector("#partition");
    return { shown: select.offsetParent !== null, value: select.value, options: [...select.options].map((o) => o.text) };
  }), { shown: true, value: "2", options: [`@1 ${name}, ${mb}, no data folder`, `@2 ${name}, ${mb}, A:\\ZORVIK`] },
  `${mode}: each partition with its slot, name, size and data folders; the one with a data folder chosen`);
  checks.equal(await t.value(page, "#tail", "value"), "A:\\ZORVIK", `${mode}: the second partition's data folder`);

  // The first holds none: said, and start waits for a folder typed.
  await page.select("#partition", "1");
  checks.equal(await t.state(page), "no-folder", `${mode}: partition 1's state`);
  checks.equal(await t.status(page), "ready: two.hdi; no folder of partition @1 holds vexa.ini and vexa.PAL: " +
               "type the data folder, or pick another partition", `${mode}: partition 1 has no data folder`);
  checks.equal(await t.value(page, "#start", "disabled"), true, `${mode}: start without a data folder`);
  await page.click("#tail");
  await page.type("A:\\ZORVIK");
  checks.equal(await t.value(page, "#start", "disabled"), false, `${mode}: start once a folder is typed`);
  await page.select("#partition", "2");
  checks.equal(await t.value(page, "#tail", "value"), "A:\\ZORVIK", `${mode}: partition 2's folder again`);

  await page.click("#start");
  await t.started(page, "the second partition");
  checks.equal(await t.switchToTheEnd(page, "1", "the second partition"), 0, `${mode}: the switch on partition 2`);
  const after = await t.imageBytes(page);
  checks.check(after.subarray(0, partitionAt + partitionBytes).equals(two.subarray(0, partitionAt + partitionBytes)),
               `${mode}: the first partition is as it was`);
  checks.check(!after.equals(two), `${mode}: the copy went into the second partition`);
  await t.close(page);
}

// An image without a data folder, and a folder typed that is not there.
async function noDataFolder(t, mode) {
  const { checks } = t;
  const page = await t.open(mode, "no data folder");
  await page.uploadFile("#image", t.image("plain.hdi", plainFolder(t)));
  await t.untilState(page, "no-folder", "an image without a data folder");
  checks.equal(await t.status(page), "ready: plain.hdi; no folder of this image holds vexa.ini and vexa.PAL: " +
               "type the data folder", `${mode}: no data folder said`);
  checks.equal(await t.value(page, "#start", "disabled"), true, `${mode}: start stays disabled`);
  await page.click("#tail");
  await page.type("A:\\NOWHERE");
  checks.equal(await t.value(page, "#start", "disabled"), false, `${mode}: start once a folder is typed`);
  await page.click("#start");
  await t.until(page, () => window.vexaPage.exitStatus !== null, null, "the run on a missing folder ends");
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), 53, `${mode}: run-time error 53`);
  const status = await t.status(page);
  checks.check(status.startsWith("ended with exit status 53\n") && status.includes("vexa: ") &&
               status.includes("A:\\NOWHERE"), `${mode}: the status names what is missing: ${status}`);
  checks.equal(await page.evaluate(() => document.querySelector("#status").classList.contains("failed")), true,
               `${mode}: the failure shows as one`);
  await t.close(page);
}

// A switch whose copy fails: the program's own report, the host's line in
// the status while it waits, then its end with 1.
async function failedCopy(t, mode) {
  const { checks } = t;
  const folder = path.join(t.work, "failing");
  if (!fs.existsSync(folder)) {
    fs.cpSync(path.join(t.sourceDir, "examples/disk"), folder, { recursive: true });
    const ini = path.join(folder, "ZORVIK/vexa.ini");
    fs.writeFileSync(ini, fs.readFileSync(ini, "latin1").replace("AUTOEXEC.WIN", "MISSING.WIN"), "latin1");
  }
  const page = await t.open(mode, "failed copy");
  await page.uploadFile("#image", t.image("failing.hdi", folder));
  await t.untilState(page, "image", "the failing image");
  await page.click("#start");
  await t.started(page, "the failing image");
  await page.type("1");
  await t.until(page, () => document.querySelector("#help").textContent.startsWith("The copy failed"), null,
                "the help line when the copy failed");
  await t.settled(page);
  const status = await t.status(page);
  checks.check(status.includes("\nvexa: ") && status.includes("MISSING.WIN"),
               `${mode}: the host's line while the program waits: ${status}`);
  if (process.env.VEXA_PAGE_PICTURES && t.browserName === "chromium" && mode === "file")
    await page.screenshot(path.join(process.env.VEXA_PAGE_PICTURES, "page-failed.png"));
  await page.type("x");
  await t.until(page, () => document.querySelector("#help").textContent.startsWith("The farewell screen"), null,
                "the farewell screen after the failure");
  await t.settled(page);
  await page.type("y");
  await t.until(page, () => window.vexaPage.exitStatus !== null, null, "the end after the failure");
  checks.equal(await page.evaluate(() => window.vexaPage.exitStatus), 1, `${mode}: a failed copy ends with 1`);
  checks.check((await t.status(page)).startsWith("ended with exit status 1\nvexa: "),
               `${mode}: the end and the line stay said`);
  checks.equal(await t.value(page, "#save", "disabled"), true, `${mode}: nothing to save: the image is as it was`);
  await t.close(page);
}

// The page's own words follow the language select; the screen is as large
// as the window allows.
async function wordsAndSize(t, mode) {
  const { checks } = t;
  const page = await t.open(mode, "words and size", null);
  const words = () => page.evaluate(() => ({
    lang: document.documentElement.lang,
    start: document.querySelector("#start").textContent,
    demo: document.querySelector("#demo").textContent,
    tail: document.querySelector("#tail").previousElementSibling.textContent,
    status: document.querySelector("#status").textContent,
    help: document.querySelector("#help").textContent.split(/[,、]/)[0],
  }));
  const expected = {
    ja: { lang: "ja", start: "開始", demo: "デモディスク", tail: "データフォルダ",
          status: "準備完了: ディスクイメージを選ぶか、デモディスクを使ってください", help: "ディスクイメージかデモディスクを選び" },
    en: { lang: "en", start: "Start", demo: "Demo disk", tail: "Data folder",
          status: "ready: choose a disk image, or take the demo disk", help: "Choose a disk image or the demo disk" },
  };
  for (const language of ["ja", "en", "ja"]) {
    await page.select("#language", language);
    checks.same(await words(), expected[language], `${mode}: the page's words in ${language}`);
  }

  // [viewport, whether a whole scale of at least 2 fits]
  for (const [width, height, whole] of [[1366, 768, false], [1600, 1000, true], [800, 600, false]]) {
    await page.setViewport(width, height);
    await new Promise((r) => setTimeout(r, 300));
    const fit = await page.evaluate(() => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      const screen = box("#screen"), header = box("header"), footer = box("footer");
      return { width: screen.width, height: screen.height, top: screen.top, bottom: screen.bottom,
               room: [window.innerWidth, footer.top - header.bottom], headerBottom: header.bottom,
               footerTop: footer.top, device: (screen.width * devicePixelRatio) / 640 };
    });
    const what = `${mode}: at ${width} x ${height} the screen (${JSON.stringify(fit)})`;
    checks.check(fit.top >= fit.headerBottom && fit.bottom <= fit.footerTop, `${what} lies between the controls and the lines`);
    const fill = Math.max(fit.width / fit.room[0], fit.height / fit.room[1]);
    if (whole) checks.check(Number.isInteger(Math.round(fit.device * 1000) / 1000) && fit.device >= 2 &&
                            fill > 1 - 1 / fit.device, `${what} is a whole scale of 2 or more, the largest that fits`);
    else checks.check(fill > 0.95, `${what} fills the room`);
  }
  await t.close(page);
}

export async function choiceChecks(t, mode) {
  for (const section of [partitions, noDataFolder, failedCopy, wordsAndSize]) {
    const at = Date.now();
    await section(t, mode);
    if (process.env.VEXA_TIMES) console.log(`  ${section.name}: ${((Date.now() - at) / 1000).toFixed(1)} s`);
  }
}

// --- Archives ---------------------------------------------------------------

export async function archiveChecks(t, mode) {
  const { checks } = t;
  const game = fs.readFileSync(t.image("game.hdi", path.join(t.sourceDir, "examples/disk")));
  const notes = Buffer.from("Unpack me.\r\n");
  const files = {
    "game.zip": makeZip([{ name: "GAMES/game.hdi", data: game }, { name: "README.TXT", data: notes }]),
    "stored.zip": makeZip([{ name: "game.hdi", data: game, method: 0 }]),
    "two.zip": makeZip([{ name: "a.hdi", data: game }, { name: "b.hdi", data: game }]),
    "notes.zip": makeZip([{ name: "README.TXT", data: notes }]),
    "secret.zip": makeZip([{ name: "game.hdi", data: game, flags: 1 }]),
    "game.lzh": Buffer.concat([Buffer.from("\x27\x00-lh5-", "latin1"), Buffer.alloc(200, 7)]),
    "game.7z": Buffer.concat([Buffer.from([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4]), Buffer.alloc(200)]),
    "game.rar": Buffer.concat([Buffer.from("Rar!\x1a\x07\x01\x00", "latin1"), Buffer.alloc(200)]),
    "junk.img": Buffer.alloc(5000, 0x41),
  };
  const damaged = Buffer.from(files["stored.zip"]);
  damaged[100] ^= 0xff;
  files["damaged.zip"] = damaged;
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(t.work, name), data);
  // [file, state, status]
  const cases = [
    ["game.zip", "image", "ready: game.hdi from game.zip (read only: a changed image is saved as a file of its own)"],
    ["stored.zip", "image", "ready: game.hdi from stored.zip (read only: a changed image is saved as a file of its own)"],
    ["two.zip", "archive", "this ZIP archive holds 2 disk images: unpack it and pick one"],
    ["notes.zip", "archive", "this ZIP archive holds no disk image"],
    ["secret.zip", "archive", "game.hdi in this ZIP archive is encrypted or packed in a way the browser cannot unpack: " +
                              "unpack it first"],
    ["game.lzh", "archive", "this is an LZH archive: unpack it and pick the image inside"],
    ["game.7z", "archive", "this is a 7z archive: unpack it and pick the image inside"],
    ["game.rar", "archive", "this is a RAR archive: unpack it and pick the image inside"],
    ["damaged.zip", "refused", "vexa: damaged.zip: game.hdi: its bytes in the ZIP archive are damaged (the CRC does not match)"],
    ["junk.img", "refused", "vexa: junk.img: not a disk image of a known format"],
  ];
  const page = await t.open(mode, "archives");
  for (const [name, state, status] of cases) {
    await page.uploadFile("#image", path.join(t.work, name));
    await t.until(page, () => ["image", "archive", "refused"].includes(document.querySelector("#status").dataset.state),
                  null, `${name} taken`);
    checks.equal(await t.state(page), state, `${mode}: ${name}'s state`);
    const said = await t.status(page);
    checks.check(said.startsWith(status), `${mode}: ${name}: "${said}" instead of "${status}..."`);
    checks.equal(await t.value(page, "#start", "disabled"), state !== "image", `${mode}: ${name}: start`);
    // The next one is told from this one by its state changing.
    await page.evaluate(() => { document.querySelector("#status").dataset.state = "checked"; });
  }
  // A file dropped on the page is taken as one picked.
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "dropped.hdi"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, game.toString("base64"));
  await t.untilState(page, "image", "a dropped image");
  checks.equal(await t.status(page), "ready: dropped.hdi", `${mode}: a dropped image is ready`);
  await t.close(page);

  // The ZIP picked through the File System Access API: its image runs, and
  // save downloads the image alone; the archive's handle is never written.
  const picked = await t.open(mode, "a ZIP through the API");
  await picked.evaluate((data) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "game.zip");
    window.written = null;
    const handle = { kind: "file", name: "game.zip", getFile: async () => file, requestPermission: async () => "granted",
                     createWritable: async () => { window.written = "opened for writing"; throw new Error("written"); } };
    window.showOpenFilePicker = async () => [handle];
  }, files["game.zip"].toString("base64"));
  await picked.evaluate(() => document.querySelector("#image").click());
  await t.untilState(picked, "image", "the ZIP's image");
  checks.equal(await t.value(picked, "#save", "textContent"), "Download a copy", `${mode}: a ZIP's image is downloaded`);
  await t.catchDownloads(picked);
  await picked.click("#start");
  await t.started(picked, "the ZIP's image");
  checks.equal(await t.switchToTheEnd(picked, "2", "the ZIP's image"), 0, `${mode}: the DOS switch in the ZIP's image`);
  const bytes = await t.imageBytes(picked);
  await picked.click("#save");
  const saved = await t.downloaded(picked, "game.hdi", bytes.length);
  checks.check(saved && saved.equals(bytes) && !saved.equals(game), `${mode}: the changed image downloaded as game.hdi`);
  checks.equal(await picked.evaluate(() => window.written), null, `${mode}: the ZIP is never written`);
  checks.equal(await t.status(picked), "downloaded as game.hdi: your original file is not changed",
               `${mode}: the status after the ZIP's image is saved`);
  await t.close(picked);
}

// --- The keyboard alone -------------------------------------------------------

export async function keyboardChecks(t, mode) {
  const { checks } = t;
  const page = await t.open(mode, "keyboard");
  await page.click("#demo");
  await t.untilState(page, "image", "the demo disk");
  await page.evaluate(() => document.querySelector("#image").focus());
  // Where the focus is, and whether it shows (the file input's through its
  // label's button, the screen's key field through the screen's frame).
  const focus = () => page.evaluate(() => {
    const e = document.activeElement;
    const shown = e.id === "image" ? e.previousElementSibling : e.id === "keys" ? document.querySelector("#frame") : e;
    return `${e.id || e.tagName}${getComputedStyle(shown).outlineStyle === "none" ? " (no focus ring)" : ""}`;
  });
  const walk = async (count, shift) => {
    const seen = [];
    for (let i = 0; i < count; i++) {
      await page.press("Tab", shift);
      seen.push(await focus());
    }
    return seen.join(" ");
  };
  checks.equal(`${await focus()} ${await walk(4, false)}`, "image demo tail language start",
               `${mode}: Tab through the controls in order`);
  checks.equal(await walk(4, true), "language tail demo image", `${mode}: Shift+Tab back through them`);
  await walk(4, false);
  await page.press("Enter");
  await t.started(page, "a start by the keyboard");
  checks.equal(await focus(), "keys", `${mode}: the screen takes the keys once started`);
  await page.press("Tab");
  checks.equal(await focus(), "keys", `${mode}: during the run Tab is the program's`);
  // The language stays open during a run (it names the page's words; the
  // program's are set at its start), so that the focus has a place to go.
  await page.press("Tab", true);
  checks.equal(await focus(), "language", `${mode}: Shift+Tab leaves the screen during the run`);
  await page.press("Tab");
  checks.equal(await focus(), "keys", `${mode}: Tab comes back to the screen while the run is on`);
  checks.equal(await t.switchToTheEnd(page, "1", "the keyboard"), 0, `${mode}: the switch by the keyboard`);
  await page.press("Tab");
  checks.equal(await focus(), "save", `${mode}: once the run has ended Tab leaves the screen for save`);
  await page.press("Tab", true);
  checks.equal(await focus(), "start", `${mode}: and Shift+Tab goes back past the screen to start`);
  await t.close(page);
}
