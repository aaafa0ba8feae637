// A FAT volume on arbitrary bytes: opened or refused; when opened, lookups
// and reads never fault, and a replacement either is refused or leaves a
// file that reads back as written, with both FATs kept alike.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/dos/image/fat_volume.h"
#include "recording_device.h"

using namespace vexa;
using namespace vexa::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Short inputs stand for the start of a volume whose rest is zeros.
    if (bytes.size() < 65536) bytes.resize(65536, '\0');
    RecordingDevice device(bytes);
    std::string error;
    auto volume = FatVolume::open(device, error);
    if (!volume) return 0;
    for (const DrivePath& p : {DrivePath{"ZORVIK", "VEXA.INI"}, DrivePath{"A.TXT"}, DrivePath{"SUB", "SUB", "B"}}) {
        const auto found = volume->find(p);
        if (found.kind == EntryKind::File) volume->read(found);
    }
    const std::string content(static_cast<std::size_t>(size % 3000), 'v');
    const DrivePath target = {"SUB", "NEW.TXT"};
    if (volume->replace(target, content, 0, 0) != ReplaceOutcome::Copied) {
        if (volume->replace({"A.TXT"}, content, 0, 0) != ReplaceOutcome::Copied) return 0;
        const auto again = volume->read(volume->find({"A.TXT"}));
        if (!again || *again != content) std::abort();
    } else {
        const auto again = volume->read(volume->find(target));
        if (!again || *again != content) std::abort();
    }
    // The copies differ after only where they differed before (past the
    // last cluster's entry, which nothing reads).
    const BootRecord& b = volume->bootRecord();
    for (std::uint64_t i = 0; b.fats == 2 && i < b.fatBytes; ++i) {
        const std::uint64_t one = b.fatStart + i, two = one + b.fatBytes;
        if (device.bytes()[one] != device.bytes()[two] && bytes[one] == bytes[two]) std::abort();
    }
    return 0;
}
