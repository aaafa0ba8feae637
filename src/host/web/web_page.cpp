// The browser page's side of the module: the image the user chose, held in
// memory, its FAT partitions and data folders, and the program run over it.
// vexa-page.js calls these; everything stays in the page.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "host/web/line_stream.h"
#include "host/web/web_front_end.h"
#include "host/web/web_run.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "machine/dos/image/memory_device.h"
#include "machine/sjis.h"

EM_JS(void, vexa_js_line, (int kind, const char* text), { Module.vexaHost.line(kind, UTF8ToString(text)); });

namespace vexa {

namespace {

// The kinds of the page's lines (vexa-page.js has the same numbers).
enum LineKind : int { kTraceLine = 1, kErrorLine = 2, kOutputLine = 3 };

struct Page {
    std::vector<uint8_t> image;
    bool changed = false;
    std::string answer;  // the last answer handed to the page, kept alive for it
};

Page& page() {
    static Page p;
    return p;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The drive on partition `n` of the page's image (0: the first).
std::unique_ptr<image::ImageDrive> openPartition(int n, std::string& error, image::MemoryDevice** device = nullptr) {
    auto memory = std::make_unique<image::MemoryDevice>(page().image);
    image::MemoryDevice* raw = memory.get();
    auto drive = image::openImage(std::move(memory), n, error);
    if (drive && device) *device = raw;
    return drive;
}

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
// {"partitions": [{"number": N, "folders": ["A:\\ZORVIK", ...]}, ...]}.
EMSCRIPTEN_KEEPALIVE const char* vexa_page_inspect() {
    Page& p = page();
    const image::ImageVolumes volumes = image::volumesOf(std::make_unique<image::MemoryDevice>(p.image));
    std::string list;
    for (const image::ImageVolume& v : volumes.volumes) {
        // As many as a hard disk's table holds: of a D88 file of more disks, the first 16.
        if (v.number > 16) break;
        if (!v.drive) continue;
        std::string folders;
        for (const Bytes& folder : findDataFolders(*v.drive, 'A'))
            folders += (folders.empty() ? "" : ",") + jsonString(cp932ToUtf8(folder));
        list += (list.empty() ? "" : ",") + std::string("{\"number\":") + std::to_string(v.number) + ",\"folders\":[" +
                folders + "]}";
    }
    p.answer = list.empty() ? "{\"error\":" + jsonString(volumes.refusal) + "}" : "{\"partitions\":[" + list + "]}";
    return p.answer.c_str();
}

// Runs the program over partition `partition` of the image `name` as drive A, with
// `tail` (UTF-8) typed after its name, its texts in `language` ("ja" or
// "en"); gives its exit status when it ends.
// The program's waits let the browser run (Asyncify): the page calls this
// asynchronously.
EMSCRIPTEN_KEEPALIVE int vexa_page_start(const char* name, int partition, const char* tail, const char* language) {
    LineStream trace([](const std::string& line) { vexa_js_line(kTraceLine, line.c_str()); });
    LineStream err([](const std::string& line) { vexa_js_line(kErrorLine, line.c_str()); });
    LineStream out([](const std::string& line) { vexa_js_line(kOutputLine, line.c_str()); });
    std::string error;
    image::MemoryDevice* device = nullptr;
    auto drive = openPartition(partition, error, &device);
    if (!drive) {
        err << "vexa: " << error << std::endl;
        return 2;
    }
    device->flushed = [] { page().changed = true; };
    WebFrontEnd frontEnd;
    WebRun run;
    run.tail = tail;
    run.origins['A'] = DriveOrigin{name, true, partition};
    run.language = std::string(language) == "en" ? Language::kEnglish : Language::kJapanese;
    run.passMicroseconds = kWindowPassMicroseconds;
    run.trace = &trace;
    run.out = &out;
    run.err = &err;
    const int status = runOnDrive(std::move(drive), run, frontEnd);
    trace.flush();
    err.flush();
    out.flush();
    return status;
}

EMSCRIPTEN_KEEPALIVE uint8_t* vexa_page_image() { return page().image.data(); }
EMSCRIPTEN_KEEPALIVE int vexa_page_image_size() { return static_cast<int>(page().image.size()); }
// Whether a run has changed the image since it was chosen.
EMSCRIPTEN_KEEPALIVE int vexa_page_changed() { return page().changed ? 1 : 0; }

}  // extern "C"
