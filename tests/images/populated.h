// The volume as the drive tests keep it, and what a drive or mtools reads
// of a file of it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "images/files.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/drive.h"
#include "machine/dos/memory_file.h"

namespace vexa::test::img {

// A copy's source, from bytes.
struct Bytes_ {
    explicit Bytes_(std::string b) : file(std::make_unique<MemoryFile>(std::move(b))) {}
    operator DriveFile&() { return *file; }
    std::unique_ptr<DriveFile> file;
};

inline std::string content(Drive& d, const DrivePath& p) {
    auto f = d.openRead(p);
    if (!f) return "<none>";
    std::string out;
    char buffer[700];
    for (std::ptrdiff_t n; (n = f->read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

inline std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 61);
    return s;
}

// The volume as the tests' users keep it: the program's folder with its
// files, a subdirectory below it, a startup file in the root.
inline std::string populated(const fs::path& scratch, std::string volume) {
    const fs::path v = scratch / "populate.vol";
    writeFile(v, volume);
    writeFile(scratch / "ini", pattern(2500, 'a'));
    writeFile(scratch / "bat", "PATH A:\\\r\n");
    writeFile(scratch / "deep", "deep\r\n");
    for (const std::string& c : std::vector<std::string>{
             "mmd ::ZORVIK", "mmd ::ZORVIK/SUB", "mcopy '" + (scratch / "ini").string() + "' ::ZORVIK/VEXA.INI",
             "mcopy '" + (scratch / "bat").string() + "' ::AUTOEXEC.BAT",
             "mcopy '" + (scratch / "deep").string() + "' ::ZORVIK/SUB/DEEP.TXT"})
        EXPECT_EQ(mtools(c.substr(0, c.find(' ')), v, 0, c.substr(c.find(' ') + 1)).status, 0) << c;
    return readFile(v);
}

inline std::string floppy(const fs::path& scratch) { return populated(scratch, floppyVolume(scratch)); }
inline std::string partition(const fs::path& scratch) { return populated(scratch, hardDiskVolume(scratch)); }

// mtype's view of a file of a volume.
inline std::string mtype(const fs::path& scratch, const std::string& volume, const std::string& file) {
    const fs::path v = scratch / "mtype.vol";
    writeFile(v, volume);
    return mtools("mtype", v, 0, "'::" + file + "'").out;
}

}  // namespace vexa::test::img
