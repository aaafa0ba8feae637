// What both web tests share: PNG pixels, disk images from folders, the
// images compared but for a copy's time fields, processes run to their end.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

// The pixels of a PNG of 8-bit samples (RGB or palette) as rows without
// their filter bytes, with its palette: two files that show the same
// picture give equal results however they were compressed.
export function pngPixels(file) {
  const data = fs.readFileSync(file);
  if (data.subarray(0, 8).toString("latin1") !== "\x89PNG\r\n\x1a\n") throw new Error(`${file}: no PNG`);
  let width = 0, height = 0, type = 0, palette = Buffer.alloc(0);
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at), kind = data.subarray(at + 4, at + 8).toString("latin1");
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${file}: not 8 bits a sample, or interlaced`);
      type = body[9];
    } else if (kind === "PLTE") palette = Buffer.from(body);
    else if (kind === "IDAT") idat.push(body);
    at += 12 + length;
  }
  const bpp = type === 2 ? 3 : type === 3 ? 1 : 0;
  if (!bpp) throw new Error(`${file}: colour type ${type}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], from = y * (stride + 1) + 1, row = y * stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? out[row + x - bpp] : 0, b = y ? out[row - stride + x] : 0;
      const c = x >= bpp && y ? out[row - stride + x - bpp] : 0;
      let p = a;
      if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      const predicted = [0, a, b, (a + b) >> 1, p][filter];
      out[row + x] = (raw[from + x] + predicted) & 255;
    }
  }
  return { width, height, type, palette, pixels: out };
}

export function samePng(a, b) {
  const x = pngPixels(a), y = pngPixels(b);
  return x.width === y.width && x.height === y.height && x.type === y.type && x.palette.equals(y.palette) &&
         x.pixels.equals(y.pixels);
}

// The offsets at which two images differ, except the time and date of a
// directory entry (bytes 22 to 25 of its 32, counted from `base`, where the
// file's sectors start when a header of another length stands before them),
// which a copy sets to its moment: empty when they are equal but for those.
export function imageDifferences(a, b, base = 0) {
  if (a.length !== b.length) return [`sizes ${a.length} and ${b.length}`];
  const differences = [];
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    const inEntry = (((i - base) % 32) + 32) % 32;
    if (inEntry >= 22 && inEntry <= 25) continue;
    differences.push(i);
    if (differences.length > 10) break;
  }
  return differences;
}

export function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: "latin1", maxBuffer: 1 << 28, ...options });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// A hard-disk image (HDI) of `folder`, made by the project's script.
export function makeImage(sourceDir, folder, out) {
  const r = run("bash", [path.join(sourceDir, "scripts/make-disk-image.sh"), folder, out]);
  if (r.status !== 0) throw new Error(`make-disk-image.sh: ${r.stderr}`);
}

// A scratch folder, removed at the process's end.
export function scratch(prefix) {
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", prefix));
  process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A small harness: named checks, each failure said, exit status 1 at the end.
export class Checks {
  constructor() { this.failures = 0; }
  check(ok, what) {
    if (ok) return true;
    this.failures++;
    console.log(`FAILED: ${what}`);
    return false;
  }
  equal(actual, expected, what) {
    return this.check(actual === expected, `${what}: ${JSON.stringify(actual)} instead of ${JSON.stringify(expected)}`);
  }
  // Two plain objects alike, whatever the order of their keys (WebDriver's
  // answers keep none).
  same(actual, expected, what) {
    const canonical = (v) => JSON.stringify(v, (k, x) =>
      x && typeof x === "object" && !Array.isArray(x) ? Object.fromEntries(Object.entries(x).sort()) : x);
    return this.equal(canonical(actual), canonical(expected), what);
  }
  finish() {
    console.log(this.failures ? `${this.failures} failed` : "all passed");
    process.exit(this.failures ? 1 : 0);
  }
}

// A ZIP archive of `files` ({ name, data, method: 8 deflated (the default)
// or 0 stored, flags }), written as archivers write one: local headers and
// data, then the central directory and its end.
export function makeZip(files) {
  const locals = [], centrals = [];
  let offset = 0;
  for (const file of files) {
    const name = Buffer.from(file.name, "utf8");
    const method = file.method ?? 8;
    const data = method === 8 ? zlib.deflateRawSync(file.data) : file.data;
    const fields = (signature, size) => {
      const b = Buffer.alloc(size);
      b.writeUInt32LE(signature, 0);
      return b;
    };
    const local = fields(0x04034b50, 30);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE((file.flags ?? 0) | 0x800, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(zlib.crc32(file.data), 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(file.data.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = fields(0x02014b50, 46);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    local.copy(central, 8, 6, 30);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    centrals.push(central, name);
    offset += local.length + name.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
