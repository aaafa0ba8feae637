// Disk images built inside the tests from nothing: FAT volumes by mkfs.fat,
// files by mtools, and the containers' headers and the PC-98 partition table
// by the small writers here. mtools and fsck.fat are the independent oracle.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vexa::test::img {

namespace fs = std::filesystem;

struct Shell {
    int status = -1;
    std::string out;
};

// One command through the shell, its output and status (never the program's own paths).
inline Shell sh(const std::string& command) {
    Shell r;
    const std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command + " 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int w = ::pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

inline bool haveTools() {
    return sh("command -v mkfs.fat && command -v mcopy && command -v mtype && command -v fsck.fat").status == 0;
}
#define VEXA_NEED_IMAGE_TOOLS() \
    if (!::vexa::test::img::haveTools()) GTEST_SKIP() << "mtools and dosfstools (mkfs.fat, fsck.fat) are not installed"

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v);
    put16(s, at + 2, v >> 16);
}

// A FAT volume of `bytes` made by mkfs.fat with `options`, as bytes.
inline std::string mkfs(const fs::path& scratch, std::uint64_t bytes, const std::string& options) {
    const fs::path v = scratch / "mkfs.vol";
    fs::remove(v);
    sh("truncate -s " + std::to_string(bytes) + " '" + v.string() + "'");
    const Shell r = sh("mkfs.fat " + options + " -a --invariant '" + v.string() + "'");
    if (r.status != 0) return {};
    std::string out = slurp(v);
    fs::remove(v);
    return out;
}
// The 2HD floppy volume of PC-98 DOS: 1024-byte sectors, 77 cylinders.
inline std::string floppyVolume(const fs::path& scratch) {
    return mkfs(scratch, 1261568, "-F 12 -S 1024 -s 1 -f 2 -r 192 -R 1 -M 0xFE -g 2/8");
}

// The Anex86 header: {0, type, header size, data size, sector size, sectors, heads, cylinders}.
inline std::string anex86Header(std::uint32_t type, std::uint32_t headerSize, std::uint32_t dataSize,
                                std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads,
                                std::uint32_t cylinders) {
    std::string h(headerSize, '\0');
    const std::uint32_t f[] = {0, type, headerSize, dataSize, sectorSize, sectors, heads, cylinders};
    for (int i = 0; i < 8; ++i) put32(h, 4 * i, f[i]);
    return h;
}

struct Geometry {
    std::uint32_t sectorSize, sectors, heads, cylinders;
    std::uint64_t cylinderBytes() const { return std::uint64_t(sectorSize) * sectors * heads; }
    std::uint64_t bytes() const { return cylinderBytes() * cylinders; }
};

struct PartitionSpec {
    std::uint8_t system;  // 0x01, 0x11, 0x21, 0x61, ...
    std::uint32_t startCylinder, cylinders;
    std::string volume;  // its bytes (shorter than the partition is fine)
};

// A bare PC-98 hard disk: IPL sector, partition table, partitions at whole cylinders.
inline std::string hardDisk(const Geometry& g, const std::vector<PartitionSpec>& parts) {
    std::string d(g.bytes(), '\0');
    d.replace(4, 4, "IPL1");
    d[510] = 0x55;
    d[511] = static_cast<char>(0xAA);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartitionSpec& p = parts[i];
        const std::size_t e = g.sectorSize + 32 * i;
        d[e] = static_cast<char>(0xA0);
        d[e + 1] = static_cast<char>(0x80 | p.system);
        put16(d, e + 10, p.startCylinder);  // sector 0, head 0
        put16(d, e + 14, p.startCylinder + p.cylinders - 1);
        d.replace(e + 16, 16, "MS-DOS          ");
        d.replace(p.startCylinder * g.cylinderBytes(), p.volume.size(), p.volume);
    }
    return d;
}

inline std::string hdi(const Geometry& g, const std::string& disk) {
    return anex86Header(0, 4096, static_cast<std::uint32_t>(g.bytes()), g.sectorSize, g.sectors, g.heads, g.cylinders) +
           disk;
}
inline std::string fdi(const std::string& floppy) {
    return anex86Header(0x90, 4096, static_cast<std::uint32_t>(floppy.size()), 1024, 8, 2, 77) + floppy;
}
inline std::string nhd(const Geometry& g, const std::string& disk) {
    std::string h(512, '\0');
    h.replace(0, 15, std::string("T98HDDIMAGE.R0\0", 15));
    put32(h, 0x110, 512);
    put32(h, 0x114, g.cylinders);
    put16(h, 0x118, g.heads);
    put16(h, 0x11A, g.sectors);
    put16(h, 0x11C, g.sectorSize);
    return h + disk;
}
// Virtual98: the file ends where the disk's last non-zero byte does.
inline std::string hdd(const Geometry& g, std::string disk) {
    std::string h(0xDC, '\0');
    h.replace(0, 8, std::string("VHD1.00\0", 8));
    put16(h, 0x8C, static_cast<std::uint32_t>(g.bytes() >> 20));
    put16(h, 0x8E, g.sectorSize);
    h[0x90] = static_cast<char>(g.sectors);
    h[0x91] = static_cast<char>(g.heads);
    put16(h, 0x92, g.cylinders);
    put32(h, 0x94, static_cast<std::uint32_t>(g.bytes() / g.sectorSize));
    const std::size_t last = disk.find_last_not_of('\0');
    disk.resize(last == std::string::npos ? 0 : last + 1);
    return h + disk;
}
// D88 of a 2HD floppy, sectors of each track stored out of order (odd R
// first) so that only the sector map finds them.
// With `oldHeader`, the 160-track table and 0x2A0-byte header of older tools;
// the sectors numbered in `missing` (from 0, in disk order) left out.
inline std::string d88(const std::string& floppy, bool writeProtected = false, bool oldHeader = false,
                       const std::vector<int>& missing = {}) {
    const std::size_t header = oldHeader ? 0x2A0 : 0x2B0;
    std::string h(header, '\0');
    h.replace(0, 4, "VEXA");
    h[0x1A] = writeProtected ? 0x10 : 0;
    h[0x1B] = 0x20;
    std::string body;
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    for (int c = 0; c < 77; ++c)
        for (int hd = 0; hd < 2; ++hd) {
            put32(h, 0x20 + 4 * (c * 2 + hd), static_cast<std::uint32_t>(header + body.size()));
            auto gone = [&](int r) {
                return std::find(missing.begin(), missing.end(), (c * 2 + hd) * 8 + (r - 1)) != missing.end();
            };
            const int present = static_cast<int>(std::count_if(order, order + 8, [&](int r) { return !gone(r); }));
            if (present == 0) put32(h, 0x20 + 4 * (c * 2 + hd), 0);  // a track without sectors is not there
            for (int r : order) {
                if (gone(r)) continue;
                std::string s(16, '\0');
                s[0] = static_cast<char>(c);
                s[1] = static_cast<char>(hd);
                s[2] = static_cast<char>(r);
                s[3] = 3;
                put16(s, 4, static_cast<std::uint32_t>(present));
                put16(s, 14, 1024);
                body += s + floppy.substr(((c * 2 + hd) * 8 + (r - 1)) * 1024, 1024);
            }
        }
    put32(h, 0x1C, static_cast<std::uint32_t>(header + body.size()));
    return h + body;
}

// Virtual98 FDD of a 2HD floppy: a sector that is one byte repeated is kept
// as that fill byte only (as Virtual98 keeps the free clusters of a fresh
// disk), the others stored last track first, so that only the map finds them.
inline std::string fdd(const std::string& floppy, bool writeProtected = false) {
    std::string h(0xC3FC, '\0');
    h.replace(0, 8, std::string("VFD1.00\0", 8));
    h[0x88] = writeProtected ? 1 : 0;
    for (std::size_t e = 0xDC; e < 0xC3DC; e += 12) h.replace(e, 12, std::string(12, '\xFF'));
    std::string body;
    const int order[8] = {2, 4, 6, 8, 1, 3, 5, 7};
    for (int t = 153; t >= 0; --t)
        for (int i = 0; i < 8; ++i) {
            const int r = order[i];
            const std::string data = floppy.substr((t * 8 + r - 1) * 1024, 1024);
            const std::size_t e = 0xDC + 12 * (t * 26 + i);
            const char id[8] = {static_cast<char>(t / 2),
                                static_cast<char>(t % 2),
                                static_cast<char>(r),
                                3,
                                data.find_first_not_of(data[0]) == std::string::npos ? data[0] : '\xFF',
                                0,
                                1,
                                1};
            h.replace(e, 8, id, 8);
            if (id[4] == '\xFF' || data[0] == '\xFF') {
                put32(h, e + 8, static_cast<std::uint32_t>(0xC3FC + body.size()));
                h[e + 4] = '\xFF';
                body += data;
            }
        }
    return h + body;
}
inline std::string unFdd(const std::string& image) {
    std::string v(1261568, '\0');
    for (std::size_t e = 0xDC; e < 0xC3DC; e += 12) {
        const auto* id = reinterpret_cast<const unsigned char*>(image.data() + e);
        if (id[0] == 0xFF) continue;
        const std::uint32_t at = id[8] | id[9] << 8 | id[10] << 16 | static_cast<std::uint32_t>(id[11]) << 24;
        const std::size_t lba = (id[0] * 2 + id[1]) * 8 + id[2] - 1;
        v.replace(lba * 1024, 1024,
                  at == 0xFFFFFFFF ? std::string(1024, static_cast<char>(id[4])) : image.substr(at, 1024));
    }
    return v;
}

// T98-Next NFD of a 2HD floppy, r0 (a fixed table of sector IDs) or r1 (a
// track table of ID blocks). The sectors of a track are stored odd R first.
// The r1 form also carries what copy-protected disks hold: a special read's
// data on track 0 and retry copies of one sector, which readers skip.
inline std::string nfd(const std::string& floppy, bool r1, bool writeProtected = false) {
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    const std::size_t headSize = r1 ? 0x3C0 + 154 * (16 + 8 * 16) + 16 : 0x120 + 163 * 26 * 16 + 16;
    std::string h(headSize, '\0'), body;
    h.replace(0, 15, std::string(r1 ? "T98FDDIMAGE.R1\0" : "T98FDDIMAGE.R0\0", 15));
    put32(h, 0x110, static_cast<std::uint32_t>(headSize));
    h[0x114] = writeProtected ? 1 : 0;
    h[0x115] = 2;
    if (!r1)
        for (std::size_t e = 0x120; e < 0x120 + 163 * 26 * 16; e += 16) h[e] = '\xFF';
    std::size_t block = 0x3C0;
    for (int t = 0; t < 154; ++t) {
        const bool special = r1 && t == 0, retried = r1 && t == 5;
        if (r1) {
            put32(h, 0x120 + 4 * t, static_cast<std::uint32_t>(block));
            put16(h, block, 8);
            put16(h, block + 2, special ? 1 : 0);
            block += 16;
        }
        for (int i = 0; i < 8; ++i) {
            const std::size_t e = r1 ? block : 0x120 + 16 * (t * 26 + i);
            const std::string data = floppy.substr((t * 8 + order[i] - 1) * 1024, 1024);
            h[e] = static_cast<char>(t / 2), h[e + 1] = static_cast<char>(t % 2);
            h[e + 2] = static_cast<char>(order[i]), h[e + 3] = 3, h[e + 4] = 1;
            h[e + (r1 ? 11 : 10)] = static_cast<char>(0x90);
            body += data;
            if (retried && i == 2) h[e + 10] = 1, body += data;
            if (r1) block += 16;
        }
        if (special) {
            // A READ ID's answer on this track: 64 bytes, read twice.
            h[block] = 0x0A, h[block + 9] = 1;
            put32(h, block + 10, 64);
            block += 16;
            body += std::string(128, '\x5A');
        }
    }
    return h + body;
}
inline std::string unNfd(const std::string& image) {
    std::string v(1261568, '\0');
    const auto* b = reinterpret_cast<const unsigned char*>(image.data());
    auto u32at = [&](std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    std::size_t data = u32at(0x110);
    auto sector = [&](std::size_t id, unsigned copies) {
        v.replace(((b[id] * 2 + b[id + 1]) * 8 + b[id + 2] - 1) * 1024, 1024, image.substr(data, 1024));
        data += 1024 * copies;
    };
    if (image[13] == '0') {
        for (std::size_t e = 0x120; e < 0x120 + 163 * 26 * 16; e += 16)
            if (b[e] != 0xFF) sector(e, 1);
        return v;
    }
    for (int t = 0; t < 164; ++t) {
        std::size_t at = u32at(0x120 + 4 * t);
        if (at == 0) continue;
        const unsigned sectors = b[at] | b[at + 1] << 8, specials = b[at + 2] | b[at + 3] << 8;
        at += 16;
        for (unsigned i = 0; i < sectors; ++i, at += 16) sector(at, 1 + b[at + 10]);
        for (unsigned i = 0; i < specials; ++i, at += 16) data += u32at(at + 10) * (1 + b[at + 9]);
    }
    return v;
}

// mtools on the volume at `offset` of `image`.
inline Shell mtools(const std::string& tool, const fs::path& image, std::uint64_t offset, const std::string& args) {
    return sh(tool + " -i '" + image.string() + "@@" + std::to_string(offset) + "' " + args);
}
// fsck.fat -n on the volume cut out of an image: its verdict's output, and
// whether it found the volume clean.
inline Shell fsck(const std::string& volume, const fs::path& scratch) {
    const fs::path v = scratch / "fsck.vol";
    spit(v, volume);
    Shell r = sh("fsck.fat -n '" + v.string() + "'");
    fs::remove(v);
    return r;
}

// The formats, each around a floppy volume or a FAT16 partition volume
// (64 cylinders from cylinder 1 of kDisk), and the volume back out of each.
inline const Geometry kDisk{512, 17, 8, 70};

inline std::string hardDiskVolume(const fs::path& scratch) {
    return mkfs(scratch, 64 * kDisk.cylinderBytes(), "-F 16 -S 1024 -s 1 -R 1 -f 2 -r 512 -M 0xF8");
}
// FAT32 as Windows on PC-98 makes it, as small as mtools still takes for
// FAT32 (it goes by the number of clusters): 262 cylinders from cylinder 1
// of a disk of 512-byte sectors, 32 a track, 8 heads.
inline const Geometry kFat32Disk{512, 32, 8, 264};
inline std::string fat32Volume(const fs::path& scratch) {
    return mkfs(scratch, 262 * kFat32Disk.cylinderBytes(), "-F 32 -S 512 -s 1 -R 32 -f 2 -M 0xF8");
}

struct Format {
    const char* name;
    bool hard;  // the FAT16 hard-disk volume rather than the floppy's
    std::function<std::string(const std::string&)> wrap;
    std::function<std::string(const std::string&)> unwrap;
    bool fat32 = false;  // the FAT32 volume rather than either
};

// The volume of the D88 disk that starts `at` bytes into the file.
inline std::string unD88(const std::string& image, std::size_t at = 0) {
    std::string v(1261568, '\0');
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    for (int t = 0; t < 154; ++t)
        for (int i = 0; i < 8; ++i)
            v.replace((t * 8 + order[i] - 1) * 1024, 1024, image.substr(at + 0x2B0 + (t * 8 + i) * 1040 + 16, 1024));
    return v;
}
inline std::string partitionOf(const std::string& disk) {
    std::string d = disk;
    d.resize(kDisk.bytes(), '\0');
    return d.substr(kDisk.cylinderBytes(), 64 * kDisk.cylinderBytes());
}
inline std::string asDisk(const std::string& volume) { return hardDisk(kDisk, {{0x21, 1, 64, volume}}); }

inline const std::vector<Format>& formats() {
    static const std::vector<Format> f = {
        {"FDI", false, [](const std::string& v) { return fdi(v); },
         [](const std::string& i) { return i.substr(4096); }},
        {"D88", false, [](const std::string& v) { return d88(v); }, [](const std::string& i) { return unD88(i); }},
        {"FDD", false, [](const std::string& v) { return fdd(v); }, unFdd},
        {"NFD r0", false, [](const std::string& v) { return nfd(v, false); }, unNfd},
        {"NFD r1", false, [](const std::string& v) { return nfd(v, true); }, unNfd},
        {"raw floppy", false, [](const std::string& v) { return v; }, [](const std::string& i) { return i; }},
        {"HDI", true, [](const std::string& v) { return hdi(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(4096)); }},
        {"NHD", true, [](const std::string& v) { return nhd(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(512)); }},
        {"HDD", true, [](const std::string& v) { return hdd(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(0xDC)); }},
        {"raw hard disk", true, [](const std::string& v) { return asDisk(v); },
         [](const std::string& i) { return partitionOf(i); }},
        {"HDI, FAT32 partition", true,
         [](const std::string& v) {
             return hdi(kFat32Disk, hardDisk(kFat32Disk, {{0x61, 1, 262, v}}));
         },
         [](const std::string& i) {
             return i.substr(4096 + kFat32Disk.cylinderBytes(), 262 * kFat32Disk.cylinderBytes());
         },
         true},
        {"raw FAT32 volume", false, [](const std::string& v) { return v; }, [](const std::string& i) { return i; },
         true},
    };
    return f;
}

// What fsck.fat says of a volume, less what a lost chain explains (its
// clusters to reclaim, a second FAT that lacks it).
inline std::string fsckTroubles(const std::string& volume, const fs::path& scratch) {
    static const std::regex fine(
        "fsck\\.fat .*|Reclaimed [0-9]+ unused clusters? .*|Leaving filesystem unchanged\\.|.*: [0-9]+ files, .*|"
        "FATs differ but appear to be intact\\.|  Using first FAT\\.|"
        // FAT32's FSInfo counts left unknown while a copy is under way.
        "Free cluster summary uninitialized \\(should be [0-9]+\\)|");
    std::istringstream out(fsck(volume, scratch).out);
    std::string line, bad;
    while (std::getline(out, line))
        if (!std::regex_match(line, fine)) bad += line + "\n";
    return bad;
}

// `count` files F100.TXT... copied by mtools into `where` of the volume file `v`.
inline int manyFiles(const fs::path& scratch, const fs::path& v, int count, const std::string& where) {
    const fs::path many = scratch / "many";
    fs::remove_all(many);
    fs::create_directory(many);
    std::string names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "F" + std::to_string(100 + i) + ".TXT";
        spit(many / name, name);
        names += " '" + (many / name).string() + "'";
    }
    return mtools("mcopy", v, 0, names + " " + where).status;
}

// A volume holding a host folder's files, copied in by mtools.
inline std::string holding(const fs::path& scratch, std::string volume, const fs::path& folder) {
    const fs::path v = scratch / "holding.vol";
    spit(v, volume);
    for (const auto& e : fs::directory_iterator(folder)) mtools("mcopy -s", v, 0, "'" + e.path().string() + "' ::/");
    return slurp(v);
}

}  // namespace vexa::test::img
