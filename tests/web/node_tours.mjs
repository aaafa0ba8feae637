// The browser's build, run by node, on the scripted tours, beside the native
// binary on the same disk image: the same exit status, standard output and
// error, trace, text dumps and pictures, and the image after a switch equal
// byte for byte but the copy's time fields. Then command lines that the two
// take alike, and those that only a host with folder drives and a window
// can run, which the node build refuses by name.
//   node node_tours.mjs NATIVE_VEXA VEXA_NODE_JS SOURCE_DIR
import fs from "node:fs";
import path from "node:path";
import { Checks, imageDifferences, makeImage, run, samePng, scratch } from "./support.mjs";
import { writeBackChecks } from "./node_write_back.mjs";

const [native, nodeBuild, sourceDir] = process.argv.slice(2);
const checks = new Checks();
const work = scratch("vexa-node-tours-");

// Each tour: its input script (dump names are relative to the run's folder),
// the tail, more options, and a change to the demo disk before its image is made.
const tours = [
  { name: "banner", script: null, tail: [], options: ["--dump-at-end", "end"], noDrive: true },
  { name: "menu", script: ["shot menu.png", "plane menu-plane.png", "text menu.txt", "quit"] },
  { name: "viewer scrolled and back", script: [
      "key 3", "poll", ...Array(30).fill(["key 2", "poll"]).flat(), "shot viewer.png", "text viewer.txt",
      ...Array(10).fill(["key 8", "poll"]).flat(), "click 18 10", "poll 3", "text back.txt", "key 0", "poll",
      "key x", "poll"] },
  { name: "windows switch by mouse", script: [
      "poll", "click 200 128", "poll", "shot farewell.png", "plane farewell-plane.png", "text farewell.txt",
      "key x", "poll"] },
  { name: "dos switch by key", script: ["key 2", "poll", "text farewell.txt", "key x", "poll"] },
  { name: "switch that fails", script: ["key 1", "poll", "shot failed.png", "text failed.txt", "key x", "poll",
                                       "key y", "poll"],
    change: (disk) => {
      const ini = path.join(disk, "ZORVIK/vexa.ini");
      fs.writeFileSync(ini, fs.readFileSync(ini, "latin1").replace("AUTOEXEC.WIN", "MISSING.WIN"), "latin1");
    } },
  { name: "missing data folder", script: ["poll 5", "quit"], tail: ["A:\\NOWHERE"], options: ["--dump-at-end", "end"] },
  { name: "no mouse driver", script: ["poll", "quit"], options: ["--no-mouse", "--dump-at-end", "end"] },
  { name: "input script ends", script: ["key 3", "poll"], options: ["--dump-at-end", "end"] },
  { name: "english switch", script: ["text menu.txt", "key 1", "poll", "shot farewell.png", "key x", "poll"],
    options: ["--language", "en"] },
];

for (const tour of tours) {
  const base = path.join(work, tour.name.replace(/\W+/g, "-"));
  const disk = path.join(base, "disk");
  fs.mkdirSync(base, { recursive: true });
  fs.cpSync(path.join(sourceDir, "examples/disk"), disk, { recursive: true });
  if (tour.change) tour.change(disk);
  // One image for both runs: mtools dates what it copies with the moment.
  const original = path.join(base, "original.hdi");
  if (!tour.noDrive) makeImage(sourceDir, disk, original);
  const runs = {};
  for (const side of ["native", "node"]) {
    const dir = path.join(base, side);
    fs.mkdirSync(dir);
    if (!tour.noDrive) fs.copyFileSync(original, path.join(dir, "disk.hdi"));
    const args = ["--headless", "--trace", "trace.txt", ...(tour.options || [])];
    if (!tour.noDrive) args.push("--drive", "A=disk.hdi");
    if (tour.script) {
      fs.writeFileSync(path.join(dir, "input.txt"), tour.script.join("\n") + "\n");
      args.push("--input", "input.txt");
    }
    args.push(...(tour.tail || ["A:\\ZORVIK"]));
    // Without a drive the native run's drive A is its folder, which holds
    // nothing the banner reads.
    runs[side] = side === "native" ? run(native, args, { cwd: dir })
                                   : run(process.execPath, ["--no-experimental-fetch", nodeBuild, ...args], { cwd: dir });
    runs[side].dir = dir;
  }
  const { native: n, node: w } = runs;
  const what = (thing) => `${tour.name}: ${thing}`;
  checks.equal(w.status, n.status, what("exit status"));
  checks.equal(w.stdout, n.stdout, what("standard output"));
  // The host's lines name the image by its path, which is each run's own.
  const placed = (r) => r.stderr.split(r.dir).join("<run>");
  checks.equal(placed(w), placed(n), what("standard error"));
  const trace = (r) => fs.readFileSync(path.join(r.dir, "trace.txt"), "latin1");
  checks.check(trace(n).split("\n").length > 3, what("the native trace has lines"));
  checks.equal(trace(w), trace(n), what("trace"));
  for (const file of fs.readdirSync(n.dir)) {
    if (!/\.(png|txt)$/.test(file) || file === "input.txt" || file === "trace.txt") continue;
    const mine = path.join(w.dir, file), theirs = path.join(n.dir, file);
    if (!checks.check(fs.existsSync(mine), what(`${file} written`))) continue;
    if (file.endsWith(".png")) checks.check(samePng(mine, theirs), what(`${file} shows the same pixels`));
    else checks.equal(fs.readFileSync(mine, "utf8"), fs.readFileSync(theirs, "utf8"), what(file));
  }
  if (!tour.noDrive) {
    const a = fs.readFileSync(path.join(n.dir, "disk.hdi")), b = fs.readFileSync(path.join(w.dir, "disk.hdi"));
    checks.equal(imageDifferences(a, b).join(" "), "", what("image bytes but the time fields"));
    const changed = !a.equals(fs.readFileSync(original));
    checks.equal(changed, /switch(?! that fails)/.test(tour.name),
                 what("the image changed exactly when a copy was made"));
  }
  console.log(`${tour.name}: status ${n.status}`);
}
// Each command line's words, run in a folder that holds disk.hdi, the demo
// disk as a folder (disk) and a copy of the image under a name with an @
// (a@1); `node`, where the node build cannot do what the native program
// does, is its one line on standard error (status 2).
const image = path.join(work, "lines.hdi");
makeImage(sourceDir, path.join(sourceDir, "examples/disk"), image);
const tail = "A:\\ZORVIK";
const lines = [
  { name: "@0", args: ["--switch", "dos", "--drive", "A=disk.hdi@0", tail] },
  { name: "@x", args: ["--switch", "dos", "--drive", "A=disk.hdi@x", tail] },
  { name: "@2 of one partition", args: ["--switch", "dos", "--drive", "A=disk.hdi@2", tail] },
  { name: "@1 after a folder", args: ["--switch", "dos", "--drive", "A=disk@1", tail] },
  { name: "a file named a@1", args: ["--switch", "dos", "--dry-run", "--drive", "A=a@1", tail] },
  { name: "no such image", args: ["--switch", "dos", "--drive", "A=nowhere.hdi", tail] },
  { name: "two images", args: ["--switch", "dos", "--drive", "A=disk.hdi", "--drive", "B=a@1", tail] },
  { name: "one volume twice", args: ["--switch", "dos", "--drive", "A=disk.hdi", "--drive", "B=disk.hdi", tail] },
  { name: "current drive not given", args: ["--switch", "dos", "--drive", "A=disk.hdi", "--current-drive", "C", tail] },
  { name: "input script missing", args: ["--headless", "--input", "nowhere.txt", "--drive", "A=disk.hdi", tail] },
  { name: "input script a folder", args: ["--headless", "--input", "disk", "--drive", "A=disk.hdi", tail] },
  { name: "trace in a missing folder", args: ["--switch", "dos", "--trace", "no/t.txt", "--drive", "A=disk.hdi", tail] },
  { name: "dry run", args: ["--switch", "windows", "--dry-run", "--drive", "A=disk.hdi", tail] },
  { name: "tail too long", args: ["--switch", "dos", "--drive", "A=disk.hdi", "A:\\" + "Z".repeat(130)] },
  { name: "window run without a tail", args: ["--drive", "A=disk.hdi"] },
  { name: "folder drive", args: ["--switch", "dos", "--drive", "A=disk", tail],
    node: "vexa: --drive A: disk: this build has no folder drives; give a disk image" },
  { name: "no drive", args: ["--switch", "dos", tail],
    node: "vexa: without --drive, drive A: is the current folder, and this build has no folder drives; give a disk image" },
  { name: "backup", args: ["--switch", "dos", "--backup", "kept", "--drive", "A=disk.hdi", tail],
    node: "vexa: --backup: this build has no folder drives to keep the old bytes in; leave --backup out" },
  { name: "window run", args: ["--drive", "A=disk.hdi", tail],
    node: "vexa: cannot open a window (this build has no window); run headless instead: --headless with --input " +
          "FILE, or --switch windows|dos" },
];
for (const line of lines) {
  const runs = {};
  for (const side of ["native", "node"]) {
    if (side === "native" && line.node) continue;
    const dir = path.join(work, "lines", line.name.replace(/\W+/g, "-"), side);
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(image, path.join(dir, "disk.hdi"));
    fs.copyFileSync(image, path.join(dir, "a@1"));
    fs.cpSync(path.join(sourceDir, "examples/disk"), path.join(dir, "disk"), { recursive: true });
    // The native window run is told that there is no display.
    const env = { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
    const r = side === "native" ? run(native, line.args, { cwd: dir, env })
                                : run(process.execPath, ["--no-experimental-fetch", nodeBuild, ...line.args], { cwd: dir });
    runs[side] = { ...r, stderr: r.stderr.split(dir).join("<run>") };
  }
  const { native: n, node: w } = runs;
  const what = (thing) => `${line.name}: ${thing}`;
  if (line.node) {
    checks.equal(w.status, 2, what("exit status"));
    checks.equal(w.stderr, line.node + "\n", what("standard error"));
  } else {
    checks.equal(w.status, n.status, what("exit status"));
    checks.equal(w.stdout, n.stdout, what("standard output"));
    checks.equal(w.stderr, n.stderr, what("standard error"));
  }
  console.log(`${line.name}: status ${w.status}`);
}
await writeBackChecks({ checks, native, nodeBuild, sourceDir, image, work });
checks.finish();
