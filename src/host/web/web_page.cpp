// The browser page's side of the module: the image the user chose, held in
// memory, its FAT partitions and data folders, and the program run over it.
// vexa-page.js calls these; everything stays in the page.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "host/json_string.h"
#include "host/options.h"
#include "host/port.h"
#include "host/run.h"
#include "host/web/line_stream.h"
#include "host/web/page_protocol.h"
#include "host/web/web_front_end.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "machine/dos/image/memory_device.h"
#include "machine/dos/image/partition_table.h"
#include "machine/sjis.h"

EM_JS(void, vexa_js_line, (int kind, const char* text), { Module.vexaHost.line(kind, UTF8ToString(text)); });

namespace vexa {

namespace {

struct Page {
    std::vector<uint8_t> image;
    bool changed = false;
    std::string answer;  // the last answer handed to the page, kept alive for it
};

Page& page() {
    static Page p;
    return p;
}

// The drive on partition `n` of the page's image (0: the first).
std::unique_ptr<image::ImageDrive> openPartition(int n, std::string& error, image::MemoryDevice** device = nullptr) {
    auto memory = std::make_unique<image::MemoryDevice>(page().image);
    image::MemoryDevice* raw = memory.get();
    auto drive = image::openImage(std::move(memory), n, error);
    if (drive && device) *device = raw;
    return drive;
}

// The row of the listing that volume `number` stands on: a hard disk's
// N-th FAT partition, a D88 file's N-th disk; none for a floppy of one disk.
const image::ImageSlot* slotOf(const image::ImageVolumes& volumes, int number) {
    int seen = 0;
    for (const image::ImageSlot& slot : volumes.slots) {
        const bool counts = volumes.floppy || (slot.system && image::Partition{.system = *slot.system}.fat());
        if (counts && ++seen == number) return &slot;
    }
    return nullptr;
}

// One volume of the page's list: where it lies, what it is called, how
// large it is, and the folders that hold both data files.
std::string volumeJson(const image::ImageVolumes& volumes, const image::ImageVolume& v) {
    image::ImageDrive& drive = *v.drive;
    const image::ImageSlot* slot = slotOf(volumes, v.number);
    const image::BootRecord& boot = drive.volume().bootRecord();
    const Bytes name = slot ? slot->name : drive.volume().label();
    const std::uint64_t size = slot ? slot->size : std::uint64_t{boot.totalSectors} * boot.sectorSize;
    std::string folders;
    for (const Bytes& folder : findDataFolders(drive, 'A'))
        folders += (folders.empty() ? "" : ",") + jsonString(cp932ToUtf8(folder));
    return "{\"number\":" + std::to_string(v.number) + ",\"slot\":" + std::to_string(slot ? slot->slot : v.number) +
           ",\"name\":" + jsonString(cp932ToUtf8(name, true)) + ",\"size\":" + std::to_string(size) +
           ",\"folders\":[" + folders + "]}";
}

// The page's port: the one image it holds, named as the user's file is, the
// canvas for a window, the trace as lines for the page.
class PagePort : public Port {
public:
    explicit PagePort(std::string name) : name_(std::move(name)) {}
    PathKind kind(const std::string& path) const override {
        return path == name_ ? PathKind::kFile : PathKind::kNothing;
    }
    std::string fullName(const std::string& path) const override { return path; }
    std::string noFolderDrives() const override { return "the page has no folder drives"; }
    std::string currentFolder() const override { return {}; }
    std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) override {
        error = path + ": " + noFolderDrives();
        return nullptr;
    }
    std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition, std::string& error) override {
        image::MemoryDevice* device = nullptr;
        auto drive = openPartition(partition, error, &device);
        if (!drive) {
            error = path + ": " + error;
            return nullptr;
        }
        device->flushed = [] { page().changed = true; };
        return drive;
    }
    std::shared_ptr<Drive> openBackup(const std::string&, std::string&, std::string& error) override {
        error = "the page keeps no backups";
        return nullptr;
    }
    std::unique_ptr<std::ostream> createTrace(const std::string&, std::string&) override {
        return std::make_unique<LineStream>(
            [](const std::string& line) { vexa_js_line(protocol::kTraceLine, line.c_str()); });
    }
    std::unique_ptr<FrontEnd> openWindow(const Options&, std::string&) override {
        return std::make_unique<WebFrontEnd>();
    }
    void ended(std::ostream&) override {}

private:
    std::string name_;
};

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

// Room for an image of `size` bytes, which the page copies in before it asks
// anything of it; what was there before is gone.
EMSCRIPTEN_KEEPALIVE uint8_t* vexa_page_image_room(int size) {
    Page& p = page();
    p.image.assign(static_cast<std::size_t>(size < 0 ? 0 : size), 0);
    p.image.shrink_to_fit();
    p.changed = false;
    return p.image.data();
}

// What the image holds, as JSON: {"error": "..."} when it is refused, else
// {"format": "HDI", "floppy": false (true: the N are a D88 file's disks), "partitions": [{"number": N, "slot": S, "name": "...",
// "size": BYTES, "folders": ["A:\\ZORVIK", ...]}, ...]}, one for each N that
// IMAGE@N opens.
EMSCRIPTEN_KEEPALIVE const char* vexa_page_inspect() {
    Page& p = page();
    const image::ImageVolumes volumes = image::volumesOf(std::make_unique<image::MemoryDevice>(p.image));
    std::string list;
    for (const image::ImageVolume& v : volumes.volumes) {
        // As many as a hard disk's table holds: of a D88 file of more disks, the first 16.
        if (v.number > 16) break;
        if (!v.drive) continue;
        list += (list.empty() ? "" : ",") + volumeJson(volumes, v);
    }
    p.answer = list.empty() ? "{\"error\":" + jsonString(volumes.refusal) + "}"
                            : "{\"format\":" + jsonString(volumes.format) +
                                  ",\"floppy\":" + (volumes.floppy ? "true" : "false") + ",\"partitions\":[" + list + "]}";
    return p.answer.c_str();
}

// Runs the program over partition `partition` of the image `name` as drive A, with
// `tail` (UTF-8) typed after its name, its texts in `language` ("ja" or
// "en"); gives its exit status when it ends.
// The program's waits let the browser run (Asyncify): the page calls this
// asynchronously.
EMSCRIPTEN_KEEPALIVE int vexa_page_start(const char* name, int partition, const char* tail, const char* language) {
    LineStream err([](const std::string& line) { vexa_js_line(protocol::kErrorLine, line.c_str()); });
    LineStream out([](const std::string& line) { vexa_js_line(protocol::kOutputLine, line.c_str()); });
    // What a command line would say: the image as drive A, the tail, the
    // language, and a trace, which the page keeps of every run.
    Options options;
    options.drives.emplace_back('A', partition > 0 ? std::string(name) + "@" + std::to_string(partition) : name);
    options.tail = {tail};
    options.language = std::string(language) == "en" ? Language::kEnglish : Language::kJapanese;
    options.trace = "the page's trace";
    PagePort port(name);
    const int status = run(options, port, out, err);
    err.flush();
    out.flush();
    return status;
}

EMSCRIPTEN_KEEPALIVE uint8_t* vexa_page_image() { return page().image.data(); }
EMSCRIPTEN_KEEPALIVE int vexa_page_image_size() { return static_cast<int>(page().image.size()); }
// Whether a run has changed the image since it was chosen.
EMSCRIPTEN_KEEPALIVE int vexa_page_changed() { return page().changed ? 1 : 0; }

}  // extern "C"
