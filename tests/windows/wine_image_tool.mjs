// Every command of the image tool run by vexa.exe under wine and by the
// Linux binary, each in a folder of its own holding the same images, host
// files and the demo disk as a folder: the same exit status, standard output
// and error, and the same files afterwards (images equal but the time fields
// of what was written, host files byte for byte). One row a command line;
// a command the tool learns is one more row.
//   node wine_image_tool.mjs LINUX_VEXA VEXA_EXE SOURCE_DIR
import path from "node:path";
import fs from "node:fs";
import { Checks, scratch } from "../web/support.mjs";
import { fixtures, folders, runner, sameFolders, sameLines, sides } from "./wine_support.mjs";

const [linux, exe, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
const checks = new Checks();
const work = scratch("vexa-wine-image-tool-");
const made = fixtures(sourceDir, work);
const runIn = runner(linux, exe);
const note = path.join(work, "note.txt");
fs.writeFileSync(note, "a note\r\n");
const start = { "disk.hdi": made["disk.hdi"], "disk.fdi": made["disk.fdi"], "disk.fdd": made["disk.fdd"],
                disk: made.disk, "note.txt": note, "メモ.txt": note };

const rows = [
  "",
  "--help",
  "frob disk.hdi",
  "info disk.hdi",
  "info disk.hdi --json",
  "info disk.fdi disk.hdi nowhere.hdi",
  "info disk.fdd --json",
  "ls disk.hdi",
  "ls disk.fdi ZORVIK",
  "ls disk.hdi@3",
  "ls disk.hdi B:\\ZORVIK",
  "cat disk.hdi ZORVIK\\vexa.ini",
  "cat disk.fdd SETUP\\AUTOEXEC.WIN",
  "cat disk.hdi NOWHERE.TXT",
  "cat disk.hdi SETUP",
  "get disk.hdi SETUP\\AUTOEXEC.WIN got.txt",
  "get disk.fdi ZORVIK\\vexa.PAL 取り出し.pal",
  "get disk.hdi SETUP\\AUTOEXEC.WIN no/got.txt",
  "get disk.hdi NOWHERE.TXT got.txt",
  "put note.txt disk.hdi NOTE.TXT",
  "put note.txt disk.hdi AUTOEXEC.BAT",
  "put note.txt disk.fdd SETUP\\",
  "put メモ.txt disk.hdi SETUP\\",
  "put nowhere.txt disk.hdi X.TXT",
  "put note.txt disk.hdi CON",
  "put note.txt disk.hdi NOWHERE\\NOTE.TXT",
  "mkdir disk.hdi NEWDIR",
  "mkdir disk.fdi SETUP\\NEWDIR",
  "mkdir disk.hdi ZORVIK",
  "new fdi new.fdi",
  "new hdi 新しい.hdi 10",
  "new hdi new.hdi 1",
  "new fdi disk.hdi",
  "convert disk.fdi out.d88",
  "convert disk.fdi out.fdd",
  "convert disk.fdi out.nfd",
  "convert disk.fdi out.hdm",
  "convert disk.fdd out.fdi",
  "convert disk.hdi out.nhd",
  "convert disk.hdi out.hdd",
  "convert disk.hdi out.img --to raw",
  "convert disk.hdi disk.fdi",
  "convert disk.fdi out.xyz",
  "convert disk.hdi out.d88",
  "check disk.hdi",
  "check disk.fdd --json",
  "ls -R disk.hdi",
  "rm disk.hdi SETUP\\AUTOEXEC.DOS",
  "rm disk.hdi SETUP",
  "rmdir disk.fdi SETUP",
  "ren disk.hdi ZORVIK\\vexa.ini SETTINGS.INI",
  "ren disk.fdd AUTOEXEC.BAT CON",
];

for (const row of rows) {
  const args = ["image", ...(row ? row.split(" ") : [])];
  const what = (thing) => `image ${row}: ${thing}`;
  const dirs = folders(work, row || "image", start);
  const runs = Object.fromEntries(sides.map((side) => [side, runIn(side, dirs[side], args)]));
  sameLines(checks, runs.linux, runs.wine, what);
  sameFolders(checks, runs.linux, runs.wine, what);
  console.log(`image ${row}: status ${runs.wine.status}`);
}

// A folder as the tool's drive, which only Windows refuses for now.
for (const command of ["ls disk", "put note.txt disk X.TXT"]) {
  const w = runIn("wine", folders(work, command, start).wine, ["image", ...command.split(" ")]);
  checks.equal(w.status, 1, `image ${command}: exit status`);
  checks.equal(w.stderr, `vexa: image ${command.split(" ")[0]}: disk: folder drives are not supported on Windows yet; ` +
               "use a disk image\n", `image ${command}: standard error`);
}
// Whole trees to and from the host, which Windows does not copy yet.
for (const command of ["get -r disk.hdi ZORVIK out", "put -r disk disk.hdi COPY"]) {
  const w = runIn("wine", folders(work, command, start).wine, ["image", ...command.split(" ")]);
  checks.equal(w.status, 1, `image ${command}: exit status`);
  checks.check(w.stderr.includes("a whole folder is not copied on Windows yet"), `image ${command}: standard error`);
}
checks.finish();
