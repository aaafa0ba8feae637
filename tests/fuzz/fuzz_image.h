// Shared body of the container fuzz targets: one reader on arbitrary bytes
// must either refuse them or give a disk all of whose bytes it can address
// without reading outside the file, and that reads back what it wrote; the
// whole image stack on the same bytes must open or refuse without fault.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/dos/image/container.h"
#include "machine/dos/image/image_drive.h"
#include "recording_device.h"

namespace vexa::fuzz {

using Reader = std::optional<image::Disk> (*)(image::BlockDevice&, std::string&, unsigned);

inline int containerInput(Reader reader, const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    image::RecordingDevice file(bytes);
    std::string error;
    if (auto disk = reader(file, error, 0)) {
        if (!error.empty()) std::abort();
        // Every sector of the first megabyte: read, or refused, never past the file.
        std::string sector(512, '\0');
        for (std::uint64_t at = 0; at + 512 <= disk->bytes->size() && at < (1u << 20); at += 512)
            disk->bytes->read(at, sector.data(), sector.size());
        // What is written reads back, through a flush (an FDD points its map there then).
        const std::string mark(300, 'w');
        const std::uint64_t at = disk->bytes->size() / 2;
        if (disk->bytes->size() >= mark.size() && disk->bytes->beginWrite() &&
            disk->bytes->write(at - at % 512, mark.data(), mark.size()) && disk->bytes->flush()) {
            std::string back(mark.size(), '\0');
            if (!disk->bytes->read(at - at % 512, back.data(), back.size()) || back != mark) std::abort();
        }
    }
    std::string ignored;
    if (auto drive = image::openImage(std::make_unique<image::RecordingDevice>(bytes), 0, ignored)) {
        drive->look({"ZORVIK", "VEXA.INI"});
        if (auto file = drive->openRead({"AUTOEXEC.BAT"})) {
            char buffer[777];
            while (file->read(buffer, sizeof buffer) > 0) {}
        }
    }
    return 0;
}

}  // namespace vexa::fuzz

#define VEXA_CONTAINER_FUZZ(reader)                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {   \
        return ::vexa::fuzz::containerInput(::vexa::image::reader, data, size); \
    }
