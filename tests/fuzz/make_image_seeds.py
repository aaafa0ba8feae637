#!/usr/bin/env python3
"""Writes the seed corpora of the disk-image fuzz targets into DIR/image_*:
a tiny FAT12 volume made here byte by byte, and each container around it,
and a tiny FAT32 volume."""
import os
import struct
import sys


def volume(chains=b"\xff\xff\xff", a_cluster=2):
    """`chains`: the FAT12 entries of clusters 2 and 3 as bytes; `a_cluster`:
    A.TXT's first cluster (the damaged volumes' seeds change these)."""
    sector, total = 512, 64
    boot = bytearray(sector)
    boot[0:3] = b"\xeb\x3c\x90"
    boot[3:11] = b"VEXASEED"
    struct.pack_into("<HBHBHHBHHHI", boot, 11, sector, 1, 1, 2, 16, total, 0xF8, 1, 8, 1, 0)
    boot[510:512] = b"\x55\xaa"
    fat = bytearray(sector)
    fat[0:6] = b"\xf8\xff\xff" + chains  # by default clusters 2 (A.TXT) and 3 (SUB) end their chains
    def entry(name, attr, cluster, size):
        return name.ljust(11).encode() + bytes([attr]) + bytes(14) + struct.pack("<HI", cluster, size)
    root = entry("A       TXT", 0x20, a_cluster, 5) + entry("SUB", 0x10, 3, 0)
    sub = entry(".", 0x10, 3, 0) + entry("..", 0x10, 0, 0) + entry("B", 0x20, 0, 0)
    v = bytearray(sector * total)
    v[0:sector] = boot
    v[sector:2 * sector] = fat
    v[2 * sector:3 * sector] = fat
    v[3 * sector:3 * sector + len(root)] = root
    v[4 * sector:4 * sector + 5] = b"hello"
    v[5 * sector:5 * sector + len(sub)] = sub
    return bytes(v)


def volume32():
    # FAT32 as DOS tells it (no FAT16 FAT size, no fixed root), however few
    # its clusters: the root a chain from cluster 2, an FSInfo sector.
    sector, total, reserved, fat_sectors = 512, 128, 4, 1
    boot = bytearray(sector)
    boot[0:3] = b"\xeb\x58\x90"
    boot[3:11] = b"VEXASEED"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, sector, 1, reserved, 2, 0, total, 0xF8, 0, 8, 1, 0, 0)
    struct.pack_into("<IHHIHH", boot, 0x24, fat_sectors, 0, 0, 2, 1, 0)
    boot[510:512] = b"\x55\xaa"
    info = bytearray(sector)
    struct.pack_into("<I", info, 0, 0x41615252)
    struct.pack_into("<III", info, 484, 0x61417272, 120, 5)
    struct.pack_into("<I", info, 508, 0xAA550000)
    fat = bytearray(sector)
    # root (2), A.TXT (3) and SUB (4) end their chains
    struct.pack_into("<5I", fat, 0, 0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF)
    def entry(name, attr, cluster, size):
        return name.ljust(11).encode() + bytes([attr]) + bytes(8) + struct.pack("<H", cluster >> 16) + bytes(4) + \
            struct.pack("<HI", cluster & 0xFFFF, size)
    data = (reserved + 2 * fat_sectors) * sector
    v = bytearray(sector * total)
    v[0:sector] = boot
    v[sector:2 * sector] = info
    v[reserved * sector:(reserved + 1) * sector] = fat
    v[(reserved + 1) * sector:(reserved + 2) * sector] = fat
    root = entry("A       TXT", 0x20, 3, 5) + entry("SUB", 0x10, 4, 0)
    sub = entry(".", 0x10, 4, 0) + entry("..", 0x10, 0, 0) + entry("B", 0x20, 0, 0)
    v[data:data + len(root)] = root
    v[data + sector:data + sector + 5] = b"hello"
    v[data + 2 * sector:data + 2 * sector + len(sub)] = sub
    return bytes(v)


def hard_disk(vol, sector=512, sectors=8, heads=1, cylinders=10):
    cyl = sector * sectors * heads
    d = bytearray(cyl * cylinders)
    d[4:8] = b"IPL1"
    d[sector:sector + 32] = bytes([0xA0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<H", 1) + \
        bytes([0, 0]) + struct.pack("<H", 8) + b"MS-DOS".ljust(16)
    d[cyl:cyl + len(vol)] = vol
    return bytes(d), (sector, sectors, heads, cylinders)


def anex86(data, geometry, kind=0):
    sector, sectors, heads, cylinders = geometry
    return struct.pack("<8I", 0, kind, 4096, len(data), sector, sectors, heads, cylinders).ljust(4096, b"\0") + data


def nhd(data, geometry):
    sector, sectors, heads, cylinders = geometry
    h = bytearray(512)
    h[0:15] = b"T98HDDIMAGE.R0\0"
    struct.pack_into("<IIHHH", h, 0x110, 512, cylinders, heads, sectors, sector)
    return bytes(h) + data


def hdd(data, geometry):
    sector, sectors, heads, cylinders = geometry
    h = bytearray(0xDC)
    h[0:8] = b"VHD1.00\0"
    struct.pack_into("<HHBBHI", h, 0x8C, 0, sector, sectors, heads, cylinders, sectors * heads * cylinders)
    return bytes(h) + data.rstrip(b"\0")


def d88(vol):
    h = bytearray(0x2B0)
    h[0x1B] = 0x20
    body = bytearray()
    for track in range(8):
        struct.pack_into("<I", h, 0x20 + 4 * track, 0x2B0 + len(body))
        for r in (1, 3, 5, 7, 2, 4, 6, 8):
            body += bytes([track, 0, r, 2]) + struct.pack("<H", 8) + bytes(8) + struct.pack("<H", 512)
            body += vol[(track * 8 + r - 1) * 512:(track * 8 + r) * 512]
    struct.pack_into("<I", h, 0x1C, 0x2B0 + len(body))
    return bytes(h) + bytes(body)


def fdd(vol):
    # Virtual98: a fixed map of 160 x 26 IDs; a sector of one byte repeated kept as that byte only.
    h = bytearray(0xC3FC)
    h[0:8] = b"VFD1.00\0"
    h[0xDC:0xC3DC] = b"\xff" * (0xC3DC - 0xDC)
    body = bytearray()
    for track in range(8):
        for i, r in enumerate((2, 4, 6, 8, 1, 3, 5, 7)):
            data = vol[(track * 8 + r - 1) * 512:(track * 8 + r) * 512]
            e = 0xDC + 12 * (track * 26 + i)
            if data == bytes([data[0]]) * len(data) and data[0] != 0xFF:
                h[e:e + 12] = bytes([track, 0, r, 2, data[0], 0, 1, 1]) + b"\xff" * 4
            else:
                h[e:e + 12] = bytes([track, 0, r, 2, 0xFF, 0, 1, 1]) + struct.pack("<I", 0xC3FC + len(body))
                body += data
    return bytes(h) + bytes(body)


def nfd(vol, r1):
    # T98-Next: r0 a fixed table of 163 x 26 IDs, r1 a track table of ID blocks; data in ID order.
    size = 0x3C0 + 8 * (16 + 8 * 16) if r1 else 0x120 + 163 * 26 * 16 + 16
    h = bytearray(size)
    h[0:15] = b"T98FDDIMAGE.R1\0" if r1 else b"T98FDDIMAGE.R0\0"
    struct.pack_into("<IBB", h, 0x110, size, 0, 1)
    if not r1:
        for e in range(0x120, 0x120 + 163 * 26 * 16, 16):
            h[e] = 0xFF
    body = bytearray()
    block = 0x3C0
    for track in range(8):
        if r1:
            struct.pack_into("<IHH", h, 0x120 + 4 * track, block, 0, 0)
            struct.pack_into("<HH", h, block, 8, 0)
            block += 16
        for i, r in enumerate((1, 3, 5, 7, 2, 4, 6, 8)):
            e = block if r1 else 0x120 + 16 * (track * 26 + i)
            h[e:e + 4] = bytes([track, 0, r, 2])
            h[e + 4] = 1
            body += vol[(track * 8 + r - 1) * 512:(track * 8 + r) * 512]
            if r1:
                block += 16
    return bytes(h) + bytes(body)


def main(out):
    vol = volume()
    disk, geometry = hard_disk(vol)
    seeds = {
        "image_volume": {
            "fat12": vol, "fat32": volume32(),
            # Damaged volumes, which are read but never written: SUB's cluster
            # free, A.TXT's chain running into SUB's, A.TXT's chain into the
            # FATs' area, SUB's chain a loop, A.TXT starting past the volume.
            "free_folder": volume(b"\xff\x0f\x00"), "shared": volume(b"\x03\xf0\xff"),
            "into_fats": volume(b"\x01\xf0\xff"), "loop": volume(b"\xff\x3f\x00"),
            "past_volume": volume(a_cluster=0xFF0),
        },
        "image_anex86": {"fdi": anex86(vol, (512, 8, 1, 8), 0x90), "hdi": anex86(disk, geometry)},
        "image_nhd": {"nhd": nhd(disk, geometry)},
        "image_hdd": {"hdd": hdd(disk, geometry)},
        "image_d88": {"d88": d88(vol), "two disks": d88(vol) + d88(vol)},
        "image_fdd": {"fdd": fdd(vol)},
        "image_nfd": {"r0": nfd(vol, False), "r1": nfd(vol, True)},
        "image_raw_floppy": {"2dd": vol.ljust(655360, b"\0")},
        "image_raw_hard_disk": {"disk": disk},
        "image_convert": {"fdi": anex86(vol, (512, 8, 1, 8), 0x90), "d88": d88(vol),
                          "two disks": d88(vol) + d88(vol), "fdd": fdd(vol),
                          "nfd r0": nfd(vol, False), "nfd r1": nfd(vol, True), "nhd": nhd(disk, geometry),
                          "hdd": hdd(disk, geometry)},
    }
    for target, files in seeds.items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
