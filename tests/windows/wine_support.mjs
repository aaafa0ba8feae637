// What the wine tests share: a run of vexa.exe under wine or of the Linux
// binary in a folder of its own, its lines with that folder written <run>,
// and two such folders compared file by file as each kind of file is.
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { imageDifferences, makeImage, run, samePng } from "../web/support.mjs";

export const sides = ["linux", "wine"];

// Standard output and error go to files, not pipes: wine's helper processes
// keep a pipe open for seconds after the program has ended.
export function runner(linux, exe) {
  const env = { ...process.env, WINEDEBUG: "-all" };
  return function runIn(side, dir, args) {
    const [command, words, extra] = side === "linux" ? [linux, args, { DISPLAY: "", WAYLAND_DISPLAY: "" }]
                                                     : ["wine", [exe, ...args], {}];
    const out = path.join(path.dirname(dir), `${path.basename(dir)}.stdout`);
    const err = path.join(path.dirname(dir), `${path.basename(dir)}.stderr`);
    const o = fs.openSync(out, "w"), e = fs.openSync(err, "w");
    const r = spawnSync(command, words, { cwd: dir, env: { ...env, ...extra }, stdio: ["ignore", o, e] });
    fs.closeSync(o);
    fs.closeSync(e);
    if (r.error) throw r.error;
    const windowsDir = "Z:" + dir.replaceAll("/", "\\");
    const placed = (file) => fs.readFileSync(file, "latin1").split(dir).join("<run>").split(windowsDir).join("<run>")
      .replace(/<run>((?:\\[^\s'"\\]+)+)/g, (all, rest) => "<run>" + rest.replaceAll("\\", "/"));
    return { status: r.status, stdout: placed(out), stderr: placed(err), dir };
  };
}

export function sameLines(checks, a, b, what) {
  checks.equal(b.status, a.status, what("exit status"));
  checks.equal(b.stdout, a.stdout, what("standard output"));
  checks.equal(b.stderr, a.stderr, what("standard error"));
}

const imageNames = /\.(hdi|fdi|fdd|nfd|d88|hdm|nhd|hdd|raw)$/i;

// Where an image's sectors start, when they do not start on a multiple of 32.
function sectorsStart(image) {
  return image.subarray(0, 6).toString("latin1") === "VFD1.0" ? 0xc3fc : 0;
}

function filesIn(dir) {
  return fs.readdirSync(dir, { recursive: true, encoding: "utf8" })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

// Everything the two runs left in their folders: the same names; pictures by
// their pixels (the two PNG writers differ), images equal but their
// entries' time fields, every other file byte for byte.
export function sameFolders(checks, a, b, what) {
  const names = filesIn(a.dir);
  checks.equal(filesIn(b.dir).join(" "), names.join(" "), what("the files left"));
  for (const name of names) {
    const theirs = path.join(a.dir, name), mine = path.join(b.dir, name);
    if (!fs.existsSync(mine)) continue;
    if (name.endsWith(".png")) {
      checks.check(samePng(mine, theirs), what(`${name} shows the same pixels`));
    } else if (imageNames.test(name)) {
      const x = fs.readFileSync(theirs), y = fs.readFileSync(mine);
      checks.equal(imageDifferences(x, y, sectorsStart(x)).join(" "), "", what(`${name} but its time fields`));
    } else {
      checks.check(fs.readFileSync(mine).equals(fs.readFileSync(theirs)), what(`${name} the same bytes`));
    }
  }
}

// A folder for one run of each side, holding copies of `files` ({ name: source }).
export function folders(work, name, files) {
  return Object.fromEntries(sides.map((side) => {
    const dir = fs.mkdtempSync(path.join(work, name.replace(/[^\p{L}\p{N}]+/gu, "-").slice(0, 40) + `-${side}-`));
    for (const [file, source] of Object.entries(files)) fs.cpSync(source, path.join(dir, file), { recursive: true });
    return [side, dir];
  }));
}

// The demo disk as images: disk.hdi, failing.hdi (its settings name a file
// that is not there) and the floppies disk.fdi, disk.fdd and disk.nfd.
export function fixtures(sourceDir, work) {
  const demo = path.join(sourceDir, "examples/disk"), made = {};
  const failing = path.join(work, "failing");
  fs.cpSync(demo, failing, { recursive: true });
  const ini = path.join(failing, "ZORVIK/vexa.ini");
  fs.writeFileSync(ini, fs.readFileSync(ini, "latin1").replace("AUTOEXEC.WIN", "MISSING.WIN"), "latin1");
  for (const [name, folder] of [["disk.hdi", demo], ["failing.hdi", failing]]) {
    made[name] = path.join(work, name);
    makeImage(sourceDir, folder, made[name]);
  }
  for (const format of ["fdi", "fdd", "nfd"]) {
    made[`disk.${format}`] = path.join(work, `disk.${format}`);
    const r = run("bash", [path.join(sourceDir, "scripts/make-floppy-image.sh"), demo, format, made[`disk.${format}`]]);
    if (r.status !== 0) throw new Error(`make-floppy-image.sh: ${r.stderr}`);
  }
  made.disk = demo;
  return made;
}
