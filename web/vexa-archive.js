// Archives picked in place of a disk image, known by their first bytes, as
// the image's formats are known by theirs: ZIP, LZH, 7z and RAR. A ZIP's
// files can be read here (the browser inflates them), so that one holding a
// single image opens without unpacking; the others are only told apart.
"use strict";

(function () {
  const SIGNATURES = [
    { kind: "ZIP", at: 0, bytes: [0x50, 0x4b, 0x03, 0x04] },
    { kind: "ZIP", at: 0, bytes: [0x50, 0x4b, 0x05, 0x06] },  // an empty one
    { kind: "ZIP", at: 0, bytes: [0x50, 0x4b, 0x07, 0x08] },  // the first part of a split one
    { kind: "7z", at: 0, bytes: [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c] },
    { kind: "RAR", at: 0, bytes: [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07] },
  ];

  // "ZIP", "LZH", "7z", "RAR", or null for anything else.
  function kindOf(bytes) {
    const at = (offset, list) => list.every((b, i) => bytes[offset + i] === b);
    for (const s of SIGNATURES) if (at(s.at, s.bytes)) return s.kind;
    // LZH: a header's method id at 2, "-lh5-", "-lz4-", "-lhd-" ...
    const method = String.fromCharCode(...bytes.subarray(2, 7));
    if (/^-l[hz][0-9a-z]-$/.test(method)) return "LZH";
    return null;
  }

  // --- ZIP --------------------------------------------------------------

  const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

  // The end of the central directory, read back from the file's end (a
  // comment of up to 64 KiB may follow it), with ZIP64's where it stands
  // for fields that overflowed.
  function directoryEnd(bytes) {
    const v = view(bytes);
    for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65535); at--) {
      if (v.getUint32(at, true) !== 0x06054b50) continue;
      let count = v.getUint16(at + 10, true), start = v.getUint32(at + 16, true);
      const locator = at - 20;
      if (locator >= 0 && v.getUint32(locator, true) === 0x07064b50) {
        const end64 = Number(v.getBigUint64(locator + 8, true));
        if (end64 + 56 <= bytes.length && v.getUint32(end64, true) === 0x06064b50) {
          count = Number(v.getBigUint64(end64 + 32, true));
          start = Number(v.getBigUint64(end64 + 48, true));
        }
      }
      return { count, start };
    }
    throw new Error("the ZIP archive has no central directory (is it whole?)");
  }

  // ZIP64's extra field holds, in this order, each of the sizes and the
  // offset whose own field is full.
  function wide(v, extra, end, entry) {
    for (let at = extra; at + 4 <= end;) {
      const id = v.getUint16(at, true), size = v.getUint16(at + 2, true);
      if (id === 0x0001) {
        let field = at + 4;
        for (const key of ["size", "compressedSize", "offset"]) {
          if (entry[key] !== 0xffffffff || field + 8 > at + 4 + size) continue;
          entry[key] = Number(v.getBigUint64(field, true));
          field += 8;
        }
      }
      at += 4 + size;
    }
  }

  // Names as the archive wrote them: UTF-8 where its flag says so, else
  // Shift-JIS as Japanese archivers write them, else Latin-1.
  function nameOf(raw, utf8) {
    for (const [label, fatal] of [["utf-8", !utf8], ["shift_jis", true]]) {
      try {
        return new TextDecoder(label, { fatal }).decode(raw);
      } catch (error) { /* the next one */ }
    }
    return String.fromCharCode(...raw);
  }

  // The archive's files (folders and macOS's resource forks left out):
  // name, method, flags, sizes, CRC-32 and where the local header stands.
  function zipEntries(bytes) {
    const v = view(bytes);
    const { count, start } = directoryEnd(bytes);
    const entries = [];
    for (let at = start, i = 0; i < count; i++) {
      if (at + 46 > bytes.length || v.getUint32(at, true) !== 0x02014b50)
        throw new Error("the ZIP archive's central directory is damaged");
      const flags = v.getUint16(at + 8, true);
      const nameLength = v.getUint16(at + 28, true), extraLength = v.getUint16(at + 30, true);
      const entry = {
        flags, method: v.getUint16(at + 10, true), crc: v.getUint32(at + 16, true),
        compressedSize: v.getUint32(at + 20, true), size: v.getUint32(at + 24, true),
        offset: v.getUint32(at + 42, true),
        name: nameOf(bytes.subarray(at + 46, at + 46 + nameLength), (flags & 0x800) !== 0),
      };
      wide(v, at + 46 + nameLength, at + 46 + nameLength + extraLength, entry);
      at += 46 + nameLength + extraLength + v.getUint16(at + 32, true);
      if (entry.name.endsWith("/") || entry.name.startsWith("__MACOSX/")) continue;
      entries.push(entry);
    }
    return entries;
  }

  // Whether the browser can give this entry's bytes: stored or deflated, not encrypted.
  const readable = (entry) => (entry.flags & 1) === 0 && (entry.method === 0 || entry.method === 8);

  let crcTable = null;
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  async function inflate(bytes, format) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream(format));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // One entry's bytes, checked against its CRC-32: a damaged or cut archive
  // never passes for an image.
  async function zipEntry(bytes, entry) {
    const v = view(bytes);
    if (entry.offset + 30 > bytes.length || v.getUint32(entry.offset, true) !== 0x04034b50)
      throw new Error(`${entry.name}: its header in the ZIP archive is damaged`);
    const from = entry.offset + 30 + v.getUint16(entry.offset + 26, true) + v.getUint16(entry.offset + 28, true);
    const packed = bytes.subarray(from, from + entry.compressedSize);
    const data = entry.method === 0 ? packed.slice() : await inflate(packed, "deflate-raw");
    if (data.length !== entry.size || crc32(data) !== entry.crc)
      throw new Error(`${entry.name}: its bytes in the ZIP archive are damaged (the CRC does not match)`);
    return data;
  }

  window.vexaArchive = { kindOf, zipEntries, zipEntry, readable, inflate };
})();
