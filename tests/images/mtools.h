// The independent oracle of the image tests: FAT volumes made by mkfs.fat,
// files put in and read by mtools, volumes judged by fsck.fat.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "images/files.h"

namespace vexa::test::img {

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

// A FAT volume of `bytes` made by mkfs.fat with `options`, as bytes.
inline std::string mkfs(const fs::path& scratch, std::uint64_t bytes, const std::string& options) {
    const fs::path v = scratch / "mkfs.vol";
    fs::remove(v);
    sh("truncate -s " + std::to_string(bytes) + " '" + v.string() + "'");
    const Shell r = sh("mkfs.fat " + options + " -a --invariant '" + v.string() + "'");
    if (r.status != 0) return {};
    std::string out = readFile(v);
    fs::remove(v);
    return out;
}
// The 2HD floppy volume of PC-98 DOS: 1024-byte sectors, 77 cylinders.
inline std::string floppyVolume(const fs::path& scratch) {
    return mkfs(scratch, 1261568, "-F 12 -S 1024 -s 1 -f 2 -r 192 -R 1 -M 0xFE -g 2/8");
}

// mtools on the volume at `offset` of `image`.
inline Shell mtools(const std::string& tool, const fs::path& image, std::uint64_t offset, const std::string& args) {
    return sh(tool + " -i '" + image.string() + "@@" + std::to_string(offset) + "' " + args);
}
// fsck.fat -n on the volume cut out of an image: its verdict's output, and
// whether it found the volume clean.
inline Shell fsck(const std::string& volume, const fs::path& scratch) {
    const fs::path v = scratch / "fsck.vol";
    writeFile(v, volume);
    Shell r = sh("fsck.fat -n '" + v.string() + "'");
    fs::remove(v);
    return r;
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
        writeFile(many / name, name);
        names += " '" + (many / name).string() + "'";
    }
    return mtools("mcopy", v, 0, names + " " + where).status;
}

// A volume holding a host folder's files, copied in by mtools.
inline std::string holding(const fs::path& scratch, std::string volume, const fs::path& folder) {
    const fs::path v = scratch / "holding.vol";
    writeFile(v, volume);
    for (const auto& e : fs::directory_iterator(folder)) mtools("mcopy -s", v, 0, "'" + e.path().string() + "' ::/");
    return readFile(v);
}

}  // namespace vexa::test::img
