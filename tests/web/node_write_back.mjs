// The node build's write-back keeps the native program's promises: an image
// keeps its mode and stays what a link names; the bytes beside it go under a
// name made exclusively, so that a link planted there leads nowhere; an
// image that may not be written (no write permission bit, a read-only file
// system, a lock another process holds, a write-protect flag) is refused as
// natively, with the native lines; a write-back that fails (a folder it may
// not write in, a full disk) and an image another program changed during the
// run end with 1 and a vexa: line, the image as it was. The cases that need
// root (mounts, another user) say so and are left out without it.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { imageDifferences, run } from "./support.mjs";

const tail = "A:\\ZORVIK";
const switchArgs = (drive) => ["--switch", "windows", "--drive", `A=${drive}`, tail];

export async function writeBackChecks({ checks, native, nodeBuild, sourceDir, image, work }) {
  const base = path.join(work, "write-back");
  const original = fs.readFileSync(image);
  const nodeArgs = (args) => ["--no-experimental-fetch", nodeBuild, ...args];
  // A folder of its own for each case, with the image in it as `name`.
  let n = 0;
  const fresh = (name = "disk.hdi", bytes = original) => {
    const dir = path.join(base, String(++n));
    fs.mkdirSync(dir, { recursive: true });
    fs.chmodSync(dir, 0o755);
    fs.writeFileSync(path.join(dir, name), bytes);
    return dir;
  };
  const placed = (text, dir) => text.split(dir).join("<run>");
  // What a native switch makes of the same image, to hold the node build's against.
  const nativeResult = (bytes = original) => {
    const dir = fresh("disk.hdi", bytes);
    const r = run(native, switchArgs("disk.hdi"), { cwd: dir });
    return { ...r, stderr: placed(r.stderr, dir), bytes: fs.readFileSync(path.join(dir, "disk.hdi")) };
  };
  const switched = nativeResult();
  checks.equal(switched.status, 0, "write-back: the native switch");
  const sameAsNative = (bytes) => imageDifferences(bytes, switched.bytes).join(" ") === "";

  for (const mode of [0o600, 0o640, 0o604]) {
    const dir = fresh(), file = path.join(dir, "disk.hdi");
    fs.chmodSync(file, mode);
    const r = run(process.execPath, nodeArgs(switchArgs("disk.hdi")), { cwd: dir });
    const what = `write-back of an image of mode ${mode.toString(8)}`;
    checks.equal(r.status, 0, `${what}: exit status (${r.stderr})`);
    checks.equal((fs.statSync(file).mode & 0o7777).toString(8), mode.toString(8), `${what}: its mode`);
    checks.check(sameAsNative(fs.readFileSync(file)), `${what}: the native switch's bytes`);
    checks.equal(fs.readdirSync(dir).join(" "), "disk.hdi", `${what}: nothing left beside it`);
  }

  {
    // Through a link: the file it names changes, the link stays a link.
    const dir = fresh();
    fs.mkdirSync(path.join(dir, "real"));
    fs.renameSync(path.join(dir, "disk.hdi"), path.join(dir, "real", "disk.hdi"));
    fs.symlinkSync("real/disk.hdi", path.join(dir, "link.hdi"));
    const r = run(process.execPath, nodeArgs(switchArgs("link.hdi")), { cwd: dir });
    checks.equal(r.status, 0, `write-back through a link: exit status (${r.stderr})`);
    checks.check(fs.lstatSync(path.join(dir, "link.hdi")).isSymbolicLink(), "write-back through a link: still a link");
    checks.check(sameAsNative(fs.readFileSync(path.join(dir, "real", "disk.hdi"))),
                 "write-back through a link: the file it names switched");
    checks.equal(fs.readdirSync(path.join(dir, "real")).join(" "), "disk.hdi", "write-back through a link: nothing left");
  }

  {
    // A link planted where the bytes beside once went, at a fixed name.
    const dir = fresh();
    fs.writeFileSync(path.join(dir, "victim"), "victim\n");
    fs.symlinkSync(path.join(dir, "victim"), path.join(dir, "disk.hdi.vexa-node.tmp"));
    const r = run(process.execPath, nodeArgs(switchArgs("disk.hdi")), { cwd: dir });
    checks.equal(r.status, 0, `a planted link: exit status (${r.stderr})`);
    checks.equal(fs.readFileSync(path.join(dir, "victim"), "latin1"), "victim\n", "a planted link: its target as it was");
    checks.check(sameAsNative(fs.readFileSync(path.join(dir, "disk.hdi"))), "a planted link: the image switched");
  }

  // Refused as natively: the same status and lines, the image as it was.
  // Each command: its runner's words before the program and its arguments.
  const refusals = [
    { what: "no write permission bit", prepare: (dir) => fs.chmodSync(path.join(dir, "disk.hdi"), 0o444) },
    { what: "locked by another process", wrap: ["flock", "-o", "disk.hdi"] },
    { what: "write-protected", bytes: writeProtectedNfd(sourceDir, base) },
    { what: "on a read-only file system", root: true,
      wrap: ["unshare", "-m", "sh", "-c", 'mount --bind . . && mount -o remount,bind,ro . && cd "$PWD" && exec "$@"', "sh"] },
  ];
  const root = process.getuid() === 0 && run("unshare", ["-m", "true"]).status === 0;
  for (const c of refusals) {
    if (c.root && !root) {
      console.log(`write-back refused, ${c.what}: skipped (needs root and unshare)`);
      continue;
    }
    const results = {};
    for (const side of ["native", "node"]) {
      const dir = fresh("disk.hdi", c.bytes || original);
      if (c.prepare) c.prepare(dir);
      const before = fs.readFileSync(path.join(dir, "disk.hdi"));
      const command = side === "native" ? [native] : [process.execPath, ...nodeArgs([])];
      const words = [...(c.wrap || []), ...command, ...switchArgs("disk.hdi")];
      const r = run(words[0], words.slice(1), { cwd: dir });
      results[side] = { ...r, stderr: placed(r.stderr, dir) };
      checks.check(fs.readFileSync(path.join(dir, "disk.hdi")).equals(before), `refused, ${c.what}, ${side}: unchanged`);
    }
    checks.equal(results.native.status, 1, `refused, ${c.what}: the native status (${results.native.stderr})`);
    checks.equal(results.node.status, results.native.status, `refused, ${c.what}: exit status`);
    checks.equal(results.node.stderr, results.native.stderr, `refused, ${c.what}: standard error`);
  }

  // A write-back that fails: 1 and one line, the image as it was, nothing
  // beside it. The full disk is a small file system of the case's own, seen
  // only inside its mount: the run and the look at it afterwards are made there.
  const spare = path.join(base, "spare.hdi");
  fs.writeFileSync(spare, original);
  const afterwards = '; s=$?; cmp -s disk.hdi "$0" && echo "as it was"; ls -A; exit $s';
  const failures = [
    { what: "a full disk", line: "the disk is full (No space left on device)",
      wrap: ["unshare", "-m", "sh", "-c",
             'mount -t tmpfs -o size=7m tmpfs . && cd "$PWD" && cp "$0" disk.hdi || exit 99; "$@"' + afterwards, spare] },
    { what: "a folder it may not write in", line: "no permission to write in its folder (Permission denied)",
      wrap: ["sh", "-c", 'chown 65534:65534 disk.hdi && setpriv --reuid=65534 --regid=65534 --clear-groups "$@"' +
             afterwards, spare] },
  ];
  for (const c of failures) {
    const what = `a failed write-back, ${c.what}`;
    if (!root) {
      console.log(`${what}: skipped (needs root and unshare)`);
      continue;
    }
    const dir = fresh();
    const words = [...c.wrap, process.execPath, ...nodeArgs(switchArgs("disk.hdi"))];
    const r = run(words[0], words.slice(1), { cwd: dir });
    checks.equal(r.status, 1, `${what}: exit status`);
    checks.equal(r.stderr, `vexa: cannot write the image disk.hdi back: ${c.line}; it is as it was before the run\n`,
                 `${what}: standard error`);
    checks.equal(r.stdout, "as it was\ndisk.hdi\n", `${what}: the image as it was, nothing beside it`);
  }

  await changedDuringTheRun(checks, fresh, nodeArgs, original);
}

// Another program writes the image after the copy and before the end: the
// run holds at a dump into a FIFO until the change is made.
async function changedDuringTheRun(checks, fresh, nodeArgs, original) {
  const what = "an image changed by another program during the run";
  const dir = fresh();
  const file = path.join(dir, "disk.hdi");
  for (const fifo of ["after-copy.txt", "held.txt"]) run("mkfifo", [path.join(dir, fifo)]);
  fs.writeFileSync(path.join(dir, "input.txt"),
                   ["key 1", "poll", "text after-copy.txt", "text held.txt", "key enter", "poll"].join("\n") + "\n");
  const child = spawn(process.execPath, nodeArgs(["--headless", "--input", "input.txt", "--drive", "A=disk.hdi", tail]),
                      { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => child.on("close", resolve));
  // Past the first dump the copy is made; while the run waits at the
  // second, the other program writes.
  const drain = (fifo) => new Promise((resolve) => {
    const stream = fs.createReadStream(path.join(dir, fifo));
    stream.on("data", () => {});
    stream.on("close", resolve);
  });
  await drain("after-copy.txt");
  const theirs = Buffer.from(original);
  theirs[theirs.length - 1] ^= 0xff;
  fs.writeFileSync(file, theirs);
  await drain("held.txt");
  const status = await ended;
  checks.equal(status, 1, `${what}: exit status (${stderr})`);
  // The dumps themselves cannot be written into a FIFO, and say so.
  stderr = stderr.split("\n").filter((line) => !/cannot write (after-copy|held)\.txt/.test(line)).join("\n");
  checks.equal(stderr, "vexa: the image disk.hdi was changed by another program during the run: it is not written " +
                       "over, and what this run changed in it is lost\n", `${what}: standard error`);
  checks.check(fs.readFileSync(file).equals(theirs), `${what}: the other program's bytes kept`);
}

// The demo disk as a T98-Next NFD floppy with its write-protect flag set.
function writeProtectedNfd(sourceDir, base) {
  fs.mkdirSync(base, { recursive: true });
  const nfd = path.join(base, "protected.nfd");
  const r = run("bash", [path.join(sourceDir, "scripts/make-floppy-image.sh"), path.join(sourceDir, "examples/disk"),
                         "nfd", nfd]);
  if (r.status !== 0) throw new Error(`make-floppy-image.sh: ${r.stderr}`);
  const bytes = fs.readFileSync(nfd);
  bytes[0x114] = 1;
  return bytes;
}
