/*
 * Writes one picture to disk as a PNG with 8 bits a sample, calling libpng through pointers looked
 * up at run time. The table of pointers is fetched before the file is opened, so a missing library
 * creates or truncates nothing. After that one PngWriter owns the file and libpng's structs and
 * releases them on each way out. An error inside libpng jumps back into writePngFile, which turns
 * it into false and a message.
 */
#include "host/png_file.h"

#include <dlfcn.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

// libpng, loaded when the first picture is written: a run that writes none,
// as most headless runs, maps neither it nor zlib, two shared objects of
// every start.
struct Libpng {
    // decltype does not evaluate its operand, so these fields take their exact signatures from
    // png.h without the program needing libpng at link time.
    decltype(&png_create_write_struct) createWriteStruct;
    decltype(&png_create_info_struct) createInfoStruct;
    decltype(&png_destroy_write_struct) destroyWriteStruct;
    decltype(&png_set_longjmp_fn) setLongjmpFn;
    decltype(&png_init_io) initIo;
    decltype(&png_set_IHDR) setIhdr;
    decltype(&png_set_PLTE) setPlte;
    decltype(&png_write_info) writeInfo;
    decltype(&png_write_row) writeRow;
    decltype(&png_write_end) writeEnd;
};

// F is deduced from the field passed in, so the cast always matches the pointer it fills.
template <typename F>
bool find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

const Libpng* loadLibpng(std::string& error) {
    // The initialiser runs once, so a failed load is remembered too: later calls give null again
    // without another try.
    static const Libpng* loaded = [] {
        static Libpng lib;
        // The handle is not closed on success, as the pointers are valid only while the library
        // stays mapped.
        void* handle = ::dlopen("libpng16.so.16", RTLD_LAZY | RTLD_LOCAL);
        const bool whole = handle && find(handle, "png_create_write_struct", lib.createWriteStruct) &&
                           find(handle, "png_create_info_struct", lib.createInfoStruct) &&
                           find(handle, "png_destroy_write_struct", lib.destroyWriteStruct) &&
                           find(handle, "png_set_longjmp_fn", lib.setLongjmpFn) &&
                           find(handle, "png_init_io", lib.initIo) && find(handle, "png_set_IHDR", lib.setIhdr) &&
                           find(handle, "png_set_PLTE", lib.setPlte) && find(handle, "png_write_info", lib.writeInfo) &&
                           find(handle, "png_write_row", lib.writeRow) && find(handle, "png_write_end", lib.writeEnd);
        return whole ? &lib : nullptr;
    }();
    if (!loaded) error = "cannot load libpng16.so.16";
    return loaded;
}

struct PngWriter {
    const Libpng& lib;
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // The structs go before the file they write to. png can exist without info, when only the
    // second creation failed.
    ~PngWriter() {
        if (png) lib.destroyWriteStruct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

}  // namespace

bool writePngFile(const std::string& path, int width, int height, const uint8_t* palette,
                  const std::vector<uint8_t>& data, std::string& error) {
    const int colourType = palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
    const int bytesPerPixel = palette ? 1 : 3;
    std::string why;
    const Libpng* loaded = loadLibpng(why);
    if (!loaded) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    // Read through `w` after setjmp, which a longjmp leaves as it was.
    PngWriter w{*loaded};
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    w.png = w.lib.createWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = w.png ? w.lib.createInfoStruct(w.png) : nullptr;
    // One test covers both creations, since a null png leaves info null as well.
    if (!w.info) {
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    // The direct call returns 0 and goes on; a libpng error in the calls below returns here a
    // second time with a nonzero value. It must therefore stand before them.
    if (setjmp(*w.lib.setLongjmpFn(w.png, longjmp, sizeof(jmp_buf)))) {
        error = "cannot write " + path;
        return false;
    }
    w.lib.initIo(w.png, w.file);
    w.lib.setIhdr(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; palette && i < 16; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    if (palette) w.lib.setPlte(w.png, w.info, colours, 16);
    w.lib.writeInfo(w.png, w.info);
    // Rows are packed without padding, so data must hold height * width * bytesPerPixel bytes.
    // With width 640 and RGB, row 2 starts at byte 2 * 640 * 3 = 3840.
    for (int y = 0; y < height; ++y)
        w.lib.writeRow(w.png, data.data() + static_cast<std::size_t>(y) * width * bytesPerPixel);
    w.lib.writeEnd(w.png, w.info);
    // stdio may still hold the last bytes, and the destructor drops the result of fclose, so a
    // full disk has to be noticed here.
    if (std::fflush(w.file) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vexa
