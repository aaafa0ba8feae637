#!/usr/bin/env python3
"""Adds COUNT empty files (W0000001.TXT, ...) to folder NAME in the root of the
FAT16 volume at byte OFFSET of FILE, by writing its directory and both FATs
directly (mtools takes minutes for as many): the folder's chain grows by free
clusters, and an end marker follows the new entries.
    scripts/widen-image-folder.py FILE OFFSET NAME COUNT"""
import struct
import sys


def main(path, base, name, count):
    with open(path, "r+b") as f:
        v = bytearray(f.read())
        sector, per_cluster, reserved, fats, root_entries, total = struct.unpack_from("<HBHBHH", v, base + 11)
        total = total or struct.unpack_from("<I", v, base + 32)[0]
        fat_sectors = struct.unpack_from("<H", v, base + 22)[0]
        cluster = sector * per_cluster
        fat_at = base + reserved * sector
        root_at = fat_at + fats * fat_sectors * sector
        data_at = root_at + (root_entries * 32 + sector - 1) // sector * sector
        clusters = (base + total * sector - data_at) // cluster

        def entry(c):
            return struct.unpack_from("<H", v, fat_at + 2 * c)[0]

        def link(c, to):
            for n in range(fats):
                struct.pack_into("<H", v, fat_at + n * fat_sectors * sector + 2 * c, to)

        def at(c):
            return data_at + (c - 2) * cluster

        want = name.upper().ljust(11).encode()
        first = next(struct.unpack_from("<H", v, root_at + 32 * i + 26)[0]
                     for i in range(root_entries) if v[root_at + 32 * i:root_at + 32 * i + 11] == want)
        chain = [first]
        while entry(chain[-1]) < 0xFFF8:
            chain.append(entry(chain[-1]))
        used = next(i for i in range(len(chain) * cluster // 32)
                    if v[at(chain[i * 32 // cluster]) + i * 32 % cluster] == 0)
        need = (used + count + 1) * 32
        free = (c for c in range(2, clusters + 2) if entry(c) == 0)
        while len(chain) * cluster < need:
            c = next(free)
            v[at(c):at(c) + cluster] = bytes(cluster)
            link(chain[-1], c)
            link(c, 0xFFFF)
            chain.append(c)
        for k in range(count):
            i = used + k
            e = ("W%07d" % (k + 1)).encode() + b"TXT" + bytes([0x20]) + bytes(20)
            o = at(chain[i * 32 // cluster]) + i * 32 % cluster
            v[o:o + 32] = e
        f.seek(0)
        f.write(v)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
