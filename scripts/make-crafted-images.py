#!/usr/bin/env python3
"""Writes the crafted images that image info must stay bounded on, from nothing:
    scripts/make-crafted-images.py loop FILE COUNT
        an FDI floppy (2HD, FAT12) whose folder LOOP holds COUNT folders,
        each of them LOOP itself again;
    scripts/make-crafted-images.py disks FILE COUNT
        a D88 file of COUNT small disks, each one track of eight 512-byte
        sectors holding a FAT12 volume with a folder ZORVIK."""
import struct
import sys


def boot_sector(sector, cluster_sectors, fats, root_entries, total, fat_sectors, track, heads):
    b = bytearray(sector)
    b[0:3] = b"\xEB\x3C\x90"
    b[3:11] = b"VEXA    "
    struct.pack_into("<HBHBHHBHHH", b, 11, sector, cluster_sectors, 1, fats, root_entries, total, 0xFE, fat_sectors,
                     track, heads)
    b[0x26] = 0x29
    b[0x2B:0x36] = b"CRAFTED    "
    b[0x36:0x3E] = b"FAT12   "
    b[510:512] = b"\x55\xAA"
    return b


def link(fat, n, value):
    at = n * 3 // 2
    if n % 2 == 0:
        fat[at] = value & 0xFF
        fat[at + 1] = (fat[at + 1] & 0xF0) | (value >> 8)
    else:
        fat[at] = (fat[at] & 0x0F) | ((value & 0x0F) << 4)
        fat[at + 1] = value >> 4


def entry(name, attributes, first):
    return name.ljust(11).encode() + bytes([attributes]) + bytes(14) + struct.pack("<HI", first, 0)


def volume(sector, total, track, heads, fat_sectors, root_entries, folders):
    """A FAT12 volume of one sector a cluster and two FATs; `folders` maps a
    root folder's name to the entries of its chain after . and .., each
    (name, first cluster or None for the folder itself)."""
    v = bytearray(total * sector)
    v[0:sector] = boot_sector(sector, 1, 2, root_entries, total, fat_sectors, track, heads)
    fat = bytearray(fat_sectors * sector)
    link(fat, 0, 0xFFE)
    link(fat, 1, 0xFFF)
    root_at = (1 + 2 * fat_sectors) * sector
    data_at = root_at + root_entries * 32
    root = bytearray()
    cluster = 2
    for name, inner in folders.items():
        entries = 2 + len(inner) + 1
        count = max(1, (entries * 32 + sector - 1) // sector)
        chain = list(range(cluster, cluster + count))
        for c, after in zip(chain, chain[1:] + [0xFFF]):
            link(fat, c, after)
        body = entry(".", 0x10, chain[0]) + entry("..", 0x10, 0)
        for child, first in inner:
            body += entry(child, 0x10, chain[0] if first is None else first)
        v[data_at + (chain[0] - 2) * sector:data_at + (chain[0] - 2) * sector + len(body)] = body
        root += entry(name, 0x10, chain[0])
        cluster += count
    v[root_at:root_at + len(root)] = root
    for copy in range(2):
        v[(1 + copy * fat_sectors) * sector:(1 + (copy + 1) * fat_sectors) * sector] = fat
    return bytes(v)


def loop(path, count):
    v = volume(1024, 1232, 8, 2, 2, 192, {"LOOP": [("D%07d" % (k + 1), None) for k in range(count)]})
    header = bytearray(4096)
    struct.pack_into("<8I", header, 0, 0, 0x90, 4096, len(v), 1024, 8, 2, 77)
    with open(path, "wb") as f:
        f.write(header + v)


def disks(path, count):
    v = volume(512, 8, 8, 1, 1, 16, {"ZORVIK": []})
    disk = bytearray(0x2B0)
    disk[0:5] = b"VEXA\0"
    disk[0x1B] = 0x20
    struct.pack_into("<I", disk, 0x20, 0x2B0)
    for r in range(8):
        disk += struct.pack("<4BH", 0, 0, r + 1, 2, 8) + bytes(8) + struct.pack("<H", 512) + v[r * 512:(r + 1) * 512]
    struct.pack_into("<I", disk, 0x1C, len(disk))
    with open(path, "wb") as f:
        for _ in range(count):
            f.write(disk)


if __name__ == "__main__":
    {"loop": loop, "disks": disks}[sys.argv[1]](sys.argv[2], int(sys.argv[3]))
