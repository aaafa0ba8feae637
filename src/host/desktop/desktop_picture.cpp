/*
 * Renders the machine's screen to RGB, scales it by a whole factor into the SDL window's surface
 * and presents only the rows that changed. open() must succeed first; after that stale() tells
 * whether the machine's side has moved on since the last show(), and show() renders, compares with
 * frame_, and lets blitRows() copy from there. whole_ makes the next show() redraw everything,
 * bars included. A helper thread touches the surface's memory after open(), and is joined before
 * that surface is asked for again or its window destroyed.
 */
#include "host/desktop/desktop_picture.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/desktop/desktop_foreign_window.h"
#include "host/desktop/desktop_signals.h"
#include "machine/front_end.h"
#include "machine/pc98/graphics_plane.h"
#include "machine/pc98/mouse_driver.h"
#include "machine/pc98/text_screen.h"
#include "host/pointer_arrow.h"
#include "host/screen_dump.h"

namespace vexa {

namespace {

// Three bytes a pixel without padding: 640 * 3 = 1920 bytes a row, in both rendered_ and frame_.
constexpr std::size_t kRowBytes = static_cast<std::size_t>(kPictureWidth) * 3;

// One pixel value in the surface's own layout, as SDL keeps it, for surfaces
// of other than four bytes a pixel.
void putPixel(uint8_t* to, Uint32 pixel, int bytes) {
    switch (bytes) {
    case 2: {
        const auto p16 = static_cast<Uint16>(pixel);
        std::memcpy(to, &p16, 2);
        break;
    }
    // Three-byte pixels have no integer type to copy, so the bytes are laid out by the host's
    // order: 0x112233 is stored as 33 22 11 on a little-endian machine.
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        to[0] = static_cast<uint8_t>(pixel >> 16), to[1] = static_cast<uint8_t>(pixel >> 8),
        to[2] = static_cast<uint8_t>(pixel);
#else
        to[0] = static_cast<uint8_t>(pixel), to[1] = static_cast<uint8_t>(pixel >> 8),
        to[2] = static_cast<uint8_t>(pixel >> 16);
#endif
        break;
    default: *to = static_cast<uint8_t>(pixel); break;
    }
}

// The black bars around the picture: none when it fills the surface.
void fillBars(SDL_Surface* surface, const Viewport& v) {
    // The top and bottom bars span the whole width and the side bars only the picture's height, so
    // none overlap. A 1366x768 surface gets scale 1 at 363, 184: bars 184 high above and below,
    // 363 wide at each side. On a surface smaller than the picture the sizes turn negative and are
    // skipped.
    const int right = v.x + v.width(), bottom = v.y + v.height();
    const SDL_Rect bars[] = {{0, 0, surface->w, v.y},
                             {0, bottom, surface->w, surface->h - bottom},
                             {0, v.y, v.x, v.height()},
                             {right, v.y, surface->w - right, v.height()}};
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
}

}  // namespace

DesktopPicture::~DesktopPicture() {
    // The thread works on the surface's pages, which go away with the window, so it must end
    // first.
    if (prefault_.joinable()) prefault_.join();
    if (window_) SDL_DestroyWindow(window_);
}

bool DesktopPicture::open(int scale, bool fullscreen, uint32_t foreign, std::string& error) {
    if (foreign) {
        window_ = adoptForeignWindow(foreign, error);
        if (!window_) return false;
    } else {
        // Preset to the wanted size, so that a failed query leaves the scale as asked. With
        // 1366x768 usable, scale 2 would need 1280x800 and drops to 1.
        SDL_Rect desktop{0, 0, kPictureWidth * scale, kPictureHeight * scale};
        SDL_GetDisplayUsableBounds(0, &desktop);
        scale = openingScale(scale, desktop.w, desktop.h);
        const Uint32 flags =
            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_ = SDL_CreateWindow("vexa", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPictureWidth * scale,
                                   kPictureHeight * scale, flags);
        if (!window_) {
            error = SDL_GetError();
            return false;
        }
    }
    SDL_SetWindowMinimumSize(window_, kPictureWidth, kPictureHeight);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
#ifdef MADV_POPULATE_WRITE
    // The surface's pages are new: faulting them in takes a few milliseconds,
    // done beside the program's start instead of in the first present. The
    // pages' contents stay as they are.
    const auto first = reinterpret_cast<uintptr_t>(surface->pixels) & ~uintptr_t{4095};
    // The start was rounded down to a 4096-byte boundary because madvise wants a page-aligned
    // address; the end may stay uneven, as the kernel rounds the length up.
    const auto end =
        reinterpret_cast<uintptr_t>(surface->pixels) + static_cast<std::size_t>(surface->pitch) * surface->h;
    const NewThreadsWithoutRunSignals quiet;
    // The thread holds two plain addresses and nothing of this object. Its result is ignored:
    // where the call fails, the pages are simply faulted in by the first drawing.
    prefault_ =
        std::thread([first, end] { ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE); });
#endif
    return true;
}

bool DesktopPicture::stale(const ScreenView& screen) const {
    const MouseDriver& mouse = screen.pointer();
    // A hidden pointer's moves do not count. whole_ has no part in the answer, so a redraw owed to
    // the window alone needs a direct call of show().
    return !shownOnce_ || screen.plane().changes() != shown_.planeChanges ||
           screen.text().changes() != shown_.textChanges || mouse.visible() != shown_.pointer ||
           (mouse.visible() && (mouse.x() != shown_.pointerX || mouse.y() != shown_.pointerY));
}

// Draws the rows from first up to but not including last out of frame_, which must already hold
// them; the surface must be locked if it needs locking.
void DesktopPicture::blitRows(SDL_Surface* surface, const Viewport& v, int first, int last) {
    const int bytes = surface->format->BytesPerPixel;
    const int scaledWidth = v.width();
    // The part of a scaled row that lies on the surface: all of it unless the
    // window is smaller than the picture.
    const int left = std::max(0, v.x), right = std::min(surface->w, v.x + scaledWidth);
    if (left >= right) return;
    line_.resize(static_cast<std::size_t>(scaledWidth));
    if (bytes != 4) rowBuffer_.resize(static_cast<std::size_t>(scaledWidth) * bytes);
    // The picture has few colours, in long runs: each is mapped once a run.
    Uint32 lastRgb = 0, pixel = SDL_MapRGB(surface->format, 0, 0, 0);
    for (int y = first; y < last; ++y) {
        const uint8_t* from = &frame_[static_cast<std::size_t>(y) * kRowBytes];
        Uint32* to = line_.data();
        for (int x = 0; x < kPictureWidth; ++x, from += 3) {
            // This value serves only to spot a change of colour; the surface's own layout comes
            // from SDL_MapRGB. The starting pair, 0 and mapped black, already matches, so a
            // leading black run needs no mapping.
            const Uint32 rgb = Uint32{from[0]} << 16 | Uint32{from[1]} << 8 | from[2];
            if (rgb != lastRgb) {
                lastRgb = rgb;
                pixel = SDL_MapRGB(surface->format, from[0], from[1], from[2]);
            }
            for (int s = 0; s < v.scale; ++s) *to++ = pixel;
        }
        const uint8_t* row = reinterpret_cast<const uint8_t*>(line_.data());
        if (bytes != 4) {
            for (int x = 0; x < scaledWidth; ++x)
                putPixel(&rowBuffer_[static_cast<std::size_t>(x) * bytes], line_[static_cast<std::size_t>(x)], bytes);
            row = rowBuffer_.data();
        }
        // Skips the columns cut off at the left. On a surface 600 wide, v.x is -20, so 20 pixels
        // are skipped and 600 copied.
        const uint8_t* visible = row + static_cast<std::ptrdiff_t>(left - v.x) * bytes;
        const auto visibleBytes = static_cast<std::size_t>(right - left) * bytes;
        for (int s = 0; s < v.scale; ++s) {
            // Each machine row fills v.scale surface rows: row 10 at scale 2 with v.y 0 goes to 20
            // and 21. Rows above or below the surface are dropped one by one.
            const int dy = v.y + y * v.scale + s;
            if (dy < 0 || dy >= surface->h) continue;
            auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(dy) * surface->pitch;
            std::memcpy(to + static_cast<std::ptrdiff_t>(left) * bytes, visible, visibleBytes);
        }
    }
}

void DesktopPicture::show(const ScreenView& screen) {
    const MouseDriver& mouse = screen.pointer();
    // Recorded before anything is drawn, so stale() turns false even if the surface is refused
    // below; whole_ then carries the debt to the next show().
    shown_.planeChanges = screen.plane().changes();
    shown_.textChanges = screen.text().changes();
    shown_.pointer = mouse.visible();
    shown_.pointerX = mouse.x();
    shown_.pointerY = mouse.y();
    shownOnce_ = true;

    std::vector<uint8_t>& rgb = rendered_;
    renderScreen(screen, rgb);
    // Drawn into the rendered pixels, so a pointer move shows up as changed rows at both its old
    // and its new place.
    if (shown_.pointer) drawPointerArrow(rgb, kPictureWidth, kPictureHeight, shown_.pointerX, shown_.pointerY);

    if (prefault_.joinable()) prefault_.join();
    // The surface goes with every change of the window's size: asked for anew
    // each time, and a new one is drawn whole.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        whole_ = true;
        return;
    }
    const Viewport v = fitPicture(surface->w, surface->h);
    const SDL_Rect bounds{0, 0, surface->w, surface->h};
    std::vector<SDL_Rect> rects;
    // On the first call frame_ is still empty, so the sizes differ and the picture is drawn whole.
    const bool whole = whole_ || frame_.size() != rgb.size();
    if (whole) fillBars(surface, v);
    // On failure frame_ is left untouched and still describes the last rows drawn.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        whole_ = true;
        return;
    }
    if (whole) {
        frame_ = rgb;
        blitRows(surface, v, 0, kPictureHeight);
        rects.push_back(bounds);
    } else {
        // Runs of rows that differ from the last present, each sent as one
        // rectangle.
        for (int y = 0; y < kPictureHeight;) {
            const auto same = [&](int row) {
                const std::size_t at = static_cast<std::size_t>(row) * kRowBytes;
                return std::memcmp(&rgb[at], &frame_[at], kRowBytes) == 0;
            };
            if (same(y)) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < kPictureHeight && !same(end)) ++end;
            // Must come before blitRows(), which reads frame_ and would otherwise draw the old
            // rows again.
            std::memcpy(&frame_[static_cast<std::size_t>(y) * kRowBytes], &rgb[static_cast<std::size_t>(y) * kRowBytes],
                        static_cast<std::size_t>(end - y) * kRowBytes);
            blitRows(surface, v, y, end);
            // Rows 10 to 12 at scale 2 with v.y 0 give a rectangle at 20, 6 high. It is clipped
            // because the picture may stick out of a small surface.
            const SDL_Rect run{v.x, v.y + y * v.scale, v.width(), (end - y) * v.scale};
            SDL_Rect clipped;
            if (SDL_IntersectRect(&run, &bounds, &clipped)) rects.push_back(clipped);
            y = end;
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    whole_ = false;
}

void DesktopPicture::toggleFullscreen() {
    // The desktop fullscreen flag contains this bit, so the test holds for both kinds of
    // fullscreen.
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    whole_ = true;
}

MachinePoint DesktopPicture::machinePoint(int windowX, int windowY) const {
    int ww = 1, wh = 1, dw = 1, dh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetWindowSizeInPixels(window_, &dw, &dh);
    // Window coordinates are in points; on a high-density display one point
    // covers several drawable pixels. The centre of the point is taken.
    const double sx = ww > 0 ? static_cast<double>(dw) / ww : 1.0;
    const double sy = wh > 0 ? static_cast<double>(dh) / wh : 1.0;
    // With a 640x400 window on 1280x800 pixels, point 10 becomes 10.5 * 2 = 21, and at scale 2
    // that is machine pixel 10.
    return toMachine(fitPicture(dw, dh), (windowX + 0.5) * sx, (windowY + 0.5) * sy);
}

uint32_t DesktopPicture::windowId() const { return SDL_GetWindowID(window_); }

int DesktopPicture::refreshMicroseconds() const {
    SDL_DisplayMode mode{};
    // SDL gives a rate of 0 when it does not know it; that and a failed query fall back to about
    // 60 Hz. The division truncates: 60 Hz gives 16666.
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) return 1000000 / mode.refresh_rate;
    return 16667;
}

}  // namespace vexa
