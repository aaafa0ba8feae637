// vexa.exe under wine beside the Linux binary, each run in a folder of its
// own on a copy of the same image: the scripted tours (exit status, standard
// output and error, trace and text dumps byte for byte, pictures pixel for
// pixel, the image afterwards equal but the copy's time fields), a tour whose
// image, script, trace and dumps have Japanese names, then one-line runs and
// refusals that both take alike, the lines that only Windows says, and
// --backup with its way back written for Windows' shells.
//   node wine_tours.mjs LINUX_VEXA VEXA_EXE SOURCE_DIR
import fs from "node:fs";
import path from "node:path";
import { Checks, scratch } from "../web/support.mjs";
import { fixtures, folders, runner, sameFolders, sameLines, sides } from "./wine_support.mjs";

const [linux, exe, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
const checks = new Checks();
const work = scratch("vexa-wine-tours-");
const made = fixtures(sourceDir, work);
const runIn = runner(linux, exe);

const scroll = ["key 3", "poll", ...Array(30).fill(["key 2", "poll"]).flat(), "shot viewer.png", "text viewer.txt",
                ...Array(10).fill(["key 8", "poll"]).flat(), "click 18 10", "poll 3", "text back.txt", "key 0",
                "poll", "key x", "poll"];
const tours = [
  { name: "banner", script: [], tail: [], options: ["--dump-at-end", "end"], image: null },
  { name: "menu", script: ["shot menu.png", "plane menu-plane.png", "text menu.txt", "quit"] },
  { name: "viewer scrolled and back", script: scroll },
  { name: "windows switch by mouse", script: ["poll", "click 200 128", "poll", "shot farewell.png",
                                              "plane farewell-plane.png", "text farewell.txt", "key x", "poll"] },
  { name: "dos switch by key", script: ["key 2", "poll", "text farewell.txt", "key x", "poll"] },
  { name: "switch that fails", image: "failing.hdi",
    script: ["key 1", "poll", "shot failed.png", "text failed.txt", "key x", "poll", "key y", "poll"] },
  { name: "missing data folder", script: ["poll 5", "quit"], tail: ["A:\\NOWHERE"], options: ["--dump-at-end", "end"] },
  { name: "no mouse driver", script: ["poll", "quit"], options: ["--no-mouse", "--dump-at-end", "end"] },
  { name: "input script ends", script: ["key 3", "poll"], options: ["--dump-at-end", "end"] },
  { name: "english switch", script: ["text menu.txt", "key 1", "poll", "shot farewell.png", "key x", "poll"],
    options: ["--language", "en"] },
  { name: "japanese names", drive: "ゲーム.hdi", input: "入力.txt", trace: "記録.txt",
    script: ["text 途中.txt", "shot 途中.png", "key 1", "poll", "key x", "poll"], options: ["--dump-at-end", "画面"] },
];

for (const tour of tours) {
  const image = tour.image === undefined ? "disk.hdi" : tour.image;
  const drive = tour.drive || image, input = tour.input || "input.txt", trace = tour.trace || "trace.txt";
  const dirs = folders(work, tour.name, image ? { [drive]: made[image] } : {});
  const runs = {};
  for (const side of sides) {
    fs.writeFileSync(path.join(dirs[side], input), tour.script.join("\n") + "\n");
    const args = ["--headless", "--trace", trace, ...(tour.options || []), ...(image ? ["--drive", `A=${drive}`] : []),
                  "--input", input, ...(tour.tail || ["A:\\ZORVIK"])];
    runs[side] = runIn(side, dirs[side], args);
  }
  const what = (thing) => `${tour.name}: ${thing}`;
  sameLines(checks, runs.linux, runs.wine, what);
  checks.check(fs.readFileSync(path.join(runs.linux.dir, trace), "latin1").split("\n").length > 3,
               what("the trace has lines"));
  sameFolders(checks, runs.linux, runs.wine, what);
  console.log(`${tour.name}: status ${runs.linux.status}`);
}

// Command lines, each run in a folder that holds the images and the demo
// disk as a folder (disk); `windows`, where only Windows says it, is its
// one line and status.
const tail = "A:\\ZORVIK";
const noFolders = "vexa: folder drives are not supported on Windows yet; use a disk image\n";
const lines = [
  ["--switch", "windows", "--trace", "trace.txt", "--drive", "A=disk.hdi", tail],
  ["--switch", "dos", "--dry-run", "--drive", "A=disk.hdi", tail],
  ["--switch", "windows", "--dry-run", "--drive", "A=failing.hdi", tail],
  ["--switch", "windows", "--drive", "A=failing.hdi", tail],
  ...["fdi", "fdd", "nfd"].map((f) => ["--switch", "dos", "--trace", "trace.txt", "--drive", `A=disk.${f}`, tail]),
  ["--switch", "dos", "--drive", "A=disk.hdi@2", tail],
  ["--switch", "dos", "--drive", "A=disk.hdi@0", tail],
  ["--switch", "dos", "--drive", "A=disk@1", tail],
  ["--switch", "dos", "--drive", "A=nowhere.hdi", tail],
  ["--switch", "dos", "--drive", "A=disk.hdi", "--drive", "B=disk.hdi", tail],
  ["--switch", "dos", "--drive", "A=disk.hdi", "--drive", "B=disk.fdi", tail],
  ["--switch", "dos", "--drive", "A=disk.hdi", "--current-drive", "C", tail],
  ["--headless", "--input", "nowhere.txt", "--drive", "A=disk.hdi", tail],
  ["--headless", "--input", "disk", "--drive", "A=disk.hdi", tail],
  ["--switch", "dos", "--trace", "no/t.txt", "--drive", "A=disk.hdi", tail],
  ["--switch", "dos", "--drive", "A=disk.hdi", "A:\\" + "Z".repeat(130)],
  ["--drvie", "A=disk.hdi", tail],
  ["--drive", "disk.hdi", tail],
  ["disk.hdi"],
  ["--help"],
  ["--version"],
].map((args) => ({ args })).concat([
  { args: ["--switch", "dos", "--drive", "A=disk", tail], windows: noFolders },
  { args: ["--switch", "dos", tail], windows: noFolders },
  { args: ["--headless", "--input", "nowhere.txt", tail], windows: noFolders },
]);
const everything = { "disk.hdi": made["disk.hdi"], "failing.hdi": made["failing.hdi"], "disk.fdi": made["disk.fdi"],
                     "disk.fdd": made["disk.fdd"], "disk.nfd": made["disk.nfd"], disk: made.disk };
for (const line of lines) {
  const name = line.args.join(" ");
  const what = (thing) => `${name}: ${thing}`;
  const dirs = folders(work, name, everything);
  if (line.windows) {
    const w = runIn("wine", dirs.wine, line.args);
    checks.equal(w.status, 2, what("exit status"));
    checks.equal(w.stderr, line.windows, what("standard error"));
    continue;
  }
  const runs = Object.fromEntries(sides.map((side) => [side, runIn(side, dirs[side], line.args)]));
  sameLines(checks, runs.linux, runs.wine, what);
  sameFolders(checks, runs.linux, runs.wine, what);
  console.log(`${name}: status ${runs.wine.status}`);
}

// --backup: the old bytes kept under a name dated with the moment of each
// run, and the way back in the words Windows' shells take (cmd.exe takes no
// single quotes): a word with other than plain characters in double quotes.
{
  const dirs = folders(work, "backup", { "disk.hdi": made["disk.hdi"] });
  const runs = {};
  for (const side of sides) {
    runs[side] = runIn(side, dirs[side], ["--switch", "windows", "--backup", "控え", "--drive", "A=disk.hdi", tail]);
    runs[side].stderr = runs[side].stderr.replace(/\d{8}-\d{6}/g, "<moment>");
  }
  const { linux: l, wine: w } = runs;
  const what = (thing) => `--backup: ${thing}`;
  const windowsWord = (word) => /^([A-Za-z0-9\\/:._\-+@=,]|<run>|<moment>)+$/.test(word) ? word : `"${word}"`;
  checks.equal(w.status, l.status, what("exit status"));
  checks.equal(w.stderr, l.stderr.replace(/'([^']*)'/g, (all, word) => windowsWord(word)), what("standard error"));
  // Each named by its own moment.
  for (const r of [l, w]) {
    const kept = path.join(r.dir, "控え");
    for (const file of fs.readdirSync(kept)) fs.renameSync(path.join(kept, file), path.join(kept, "kept"));
  }
  sameFolders(checks, l, w, what);
}
checks.finish();
