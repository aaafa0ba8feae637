#include "host/desktop/desktop_picture.h"

#include <iterator>

#include "machine/machine.h"
#include "host/screen_dump.h"

namespace vexa {

namespace {

// The machine's own pointer, hot spot at the tip: 'X' black, '.' white, the
// rest transparent. Black and white stay visible on any of the palettes.
constexpr const char* kArrow[] = {
    "X",           "XX",          "X.X",         "X..X",        "X...X",      "X....X",
    "X.....X",     "X......X",    "X.......X",   "X........X",  "X.....XXXXX", "X..X..X",
    "X.X X..X",    "XX  X..X",    "X    X..X",   "     X..X",   "      XX",
};

void drawArrow(std::vector<uint8_t>& rgb, int x0, int y0) {
    for (int row = 0; row < static_cast<int>(std::size(kArrow)); ++row) {
        for (int col = 0; kArrow[row][col] != '\0'; ++col) {
            const char c = kArrow[row][col];
            const int x = x0 + col, y = y0 + row;
            if (c == ' ' || x < 0 || x >= kPictureWidth || y < 0 || y >= kPictureHeight) continue;
            const uint8_t v = c == 'X' ? 0 : 255;
            uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kPictureWidth + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
    }
}

}  // namespace

WindowPicture::~WindowPicture() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

bool WindowPicture::open(int scale, bool fullscreen, std::string& error) {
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
    SDL_SetWindowMinimumSize(window_, kPictureWidth, kPictureHeight);
    // No vsync: presenting must never hold the program up, and it happens at
    // most once a frame anyway.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        error = SDL_GetError();
        return false;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                 kPictureHeight);
    if (!texture_) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    refresh();
    return true;
}

Viewport WindowPicture::viewport() const {
    int w = kPictureWidth, h = kPictureHeight;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return fitPicture(w, h);
}

bool WindowPicture::stale(const Machine& machine) const {
    const MouseDriver& mouse = machine.mouse();
    return !shownOnce_ || machine.plane().changes() != shown_.planeChanges ||
           machine.text().changes() != shown_.textChanges || mouse.visible() != shown_.pointer ||
           (mouse.visible() && (mouse.x() != shown_.pointerX || mouse.y() != shown_.pointerY));
}

void WindowPicture::show(Machine& machine) {
    const MouseDriver& mouse = machine.mouse();
    shown_.planeChanges = machine.plane().changes();
    shown_.textChanges = machine.text().changes();
    shown_.pointer = mouse.visible();
    shown_.pointerX = mouse.x();
    shown_.pointerY = mouse.y();
    shownOnce_ = true;

    std::vector<uint8_t> rgb = renderScreen(machine);
    if (shown_.pointer) drawArrow(rgb, shown_.pointerX, shown_.pointerY);
    SDL_UpdateTexture(texture_, nullptr, rgb.data(), kPictureWidth * 3);
    refresh();
}

void WindowPicture::refresh() {
    const Viewport v = viewport();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (shownOnce_) {
        const SDL_Rect to{v.x, v.y, v.width(), v.height()};
        SDL_RenderCopy(renderer_, texture_, nullptr, &to);
    }
    SDL_RenderPresent(renderer_);
}

void WindowPicture::toggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

MachinePoint WindowPicture::machinePoint(int windowX, int windowY) const {
    int ww = 1, wh = 1, dw = 1, dh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &dw, &dh);
    // Window coordinates are in points; on a high-density display one point
    // covers several drawable pixels. The centre of the point is taken.
    const double sx = ww > 0 ? static_cast<double>(dw) / ww : 1.0;
    const double sy = wh > 0 ? static_cast<double>(dh) / wh : 1.0;
    return toMachine(viewport(), (windowX + 0.5) * sx, (windowY + 0.5) * sy);
}

uint32_t WindowPicture::windowId() const { return SDL_GetWindowID(window_); }

}  // namespace vexa

