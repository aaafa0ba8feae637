#include "host/desktop/desktop_first_frame.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/desktop_geometry.h"
#include "host/desktop/desktop_signals.h"
#include "host/pointer_arrow.h"
#include "host/screen_dump.h"
#include "machine/front_end.h"
#include "machine/pc98/mouse_driver.h"

namespace vexa {

namespace {

// Longer than a window manager takes to map a window and expose it.
constexpr auto kLongestMapping = std::chrono::milliseconds(500);

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

xcb_intern_atom_cookie_t ask(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

// The root visual when it is 24-bit TrueColor in 32-bit pixels, red
// highest, in the server's byte order as ours: the one layout drawn here.
bool usualFormat(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwo = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) thirtyTwo = f.data->bits_per_pixel == 32;
    if (!thirtyTwo) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                   v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
        }
    }
    return false;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// SDL's first display: the primary output's place on the root, where RandR
// names one; the whole root elsewhere.
Box primaryDisplay(xcb_connection_t* c, const xcb_screen_t* screen, xcb_randr_get_output_primary_cookie_t asked) {
    Box whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return whole;
    const Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(c, asked, nullptr),
                                                              &std::free);
    if (!primary || !primary->output) return whole;
    const Reply<xcb_randr_get_output_info_reply_t> output(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr),
        &std::free);
    if (!output || !output->crtc) return whole;
    const Reply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr),
        &std::free);
    if (!crtc || crtc->width == 0 || crtc->height == 0) return whole;
    return {crtc->x, crtc->y, crtc->width, crtc->height};
}

// The part of `display` inside the desktop's work area, as SDL reads its
// usable bounds; all of it where the window manager says no work area.
Box usable(xcb_connection_t* c, const xcb_screen_t* screen, xcb_intern_atom_cookie_t name, const Box& display) {
    const xcb_atom_t area = atom(c, name);
    if (!area) return display;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, area, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16) return display;
    const auto* box = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const int left = std::max(display.x, static_cast<int>(box[0])), top = std::max(display.y, static_cast<int>(box[1]));
    const int right = std::min(display.x + display.w, static_cast<int>(box[0] + box[2]));
    const int bottom = std::min(display.y + display.h, static_cast<int>(box[1] + box[3]));
    if (right <= left || bottom <= top) return display;
    return {left, top, right - left, bottom - top};
}

void text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& value) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(value.size()),
                        value.data());
}

}  // namespace

DesktopFirstFrame::~DesktopFirstFrame() {
    if (!connection_) return;
    closing_ = true;
    // Wakes the watcher out of its wait: the connection reads as broken.
    if (watcher_.joinable()) {
        ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
        watcher_.join();
    }
    xcb_disconnect(connection_);
}

bool DesktopFirstFrame::open(int scale, const std::string& busSelection) {
    int number = 0;
    connection_ = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; roots.rem && number > 0; --number) xcb_screen_next(&roots);
    screen_ = roots.rem ? roots.data : nullptr;
    if (!screen_ || !usualFormat(connection_, screen_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    // Every question asked before the first answer is waited for: the
    // extensions and the names in one round trip.
    xcb_prefetch_extension_data(connection_, &xcb_shm_id);
    xcb_prefetch_extension_data(connection_, &xcb_randr_id);
    const char* names[] = {"_NET_WORKAREA", "WM_PROTOCOLS", "WM_DELETE_WINDOW",    "_NET_WM_PID",
                           "_NET_WM_NAME",  "UTF8_STRING",  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) cookies[i] = ask(connection_, names[i]);
    // Only if it exists: a name nobody interned has no owner.
    xcb_intern_atom_cookie_t bus{};
    if (!busSelection.empty())
        bus = xcb_intern_atom(connection_, 1, static_cast<uint16_t>(busSelection.size()), busSelection.data());
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    xcb_randr_get_output_primary_cookie_t primary{};
    if (randr && randr->present) primary = xcb_randr_get_output_primary(connection_, screen_->root);
    // Where SDL would open it: at the largest scale up to the one asked for
    // that fits the display's usable part, centred on the display.
    const Box display = primaryDisplay(connection_, screen_, primary);
    const Box area = usable(connection_, screen_, cookies[0], display);
    const int opening = openingScale(scale, area.w, area.h);
    xcb_atom_t atoms[std::size(names)] = {};
    for (std::size_t i = 1; i < std::size(names); ++i) atoms[i] = atom(connection_, cookies[i]);
    protocols_ = atoms[1];
    deleteWindow_ = atoms[2];
    if (!busSelection.empty()) {
        const xcb_atom_t selection = atom(connection_, bus);
        const Reply<xcb_get_selection_owner_reply_t> owner(
            selection
                ? xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr)
                : nullptr,
            &std::free);
        busOnDisplay_ = selection && (!owner || owner->owner != XCB_NONE);
    }

    window_ = xcb_generate_id(connection_);
    const uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const auto width = static_cast<uint16_t>(kPictureWidth * opening),
               height = static_cast<uint16_t>(kPictureHeight * opening);
    width_ = width;
    height_ = height;
    const auto x = static_cast<int16_t>(display.x + (display.w - width) / 2);
    const auto y = static_cast<int16_t>(display.y + (display.h - height) / 2);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    text(connection_, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "vexa");
    text(connection_, window_, atoms[4], atoms[5], "vexa");
    text(connection_, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("vexa\0vexa\0", 10));
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        text(connection_, window_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
    const auto pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atoms[3], XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atoms[6], XCB_ATOM_ATOM, 32, 1, &atoms[7]);
    // WM_HINTS: input; WM_NORMAL_HINTS: the place asked for (USPosition, as
    // SDL says it) and the picture's own size at least (PMinSize).
    const uint32_t hints[9] = {1, 1};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                        hints);
    uint32_t sizes[18] = {1 | 16, static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    sizes[5] = kPictureWidth, sizes[6] = kPictureHeight;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, sizes);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    return true;
}

// Until the window is exposed, or for as long as a window manager may take
// to map a new window: one that maps it hidden, or under another, would
// leave the program waiting for an exposure that never comes. False when
// none came; SDL draws at the next.
bool DesktopFirstFrame::waitForExposure() {
    const auto deadline = std::chrono::steady_clock::now() + kLongestMapping;
    while (!exposed_) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & 0x7F;
            exposed_ = exposed_ || type == XCB_EXPOSE;
            if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                width_ = configure->width;
                height_ = configure->height;
            }
            closeAsked_ = closeAsked_ || isClose(event);
            std::free(event);
        }
        if (exposed_ || xcb_connection_has_error(connection_)) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()));
    }
    return exposed_;
}

void DesktopFirstFrame::show(const ScreenView& screen) {
    if (!waitForExposure()) return;
    std::vector<uint8_t> rgb;
    renderScreen(screen, rgb);
    const MouseDriver& mouse = screen.pointer();
    if (mouse.visible()) drawPointerArrow(rgb, kPictureWidth, kPictureHeight, mouse.x(), mouse.y());
    // The window's size as the window manager made it: the picture fitted in
    // it as the SDL front end fits it, black around.
    const int width = width_, height = height_;
    const Viewport v = fitPicture(width, height);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = id < 0 ? reinterpret_cast<void*>(-1) : ::shmat(id, nullptr, 0);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);  // gone once both sides let go
    std::unique_ptr<uint32_t[]> own;
    auto* pixels = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<uint32_t*>(at);
    if (!pixels) {
        own.reset(new uint32_t[bytes / 4]());
        pixels = own.get();
    }
    // Black where the picture is not: a new segment is zeros, as black is
    // in this layout.
    std::vector<uint32_t> line(static_cast<std::size_t>(v.width()));
    for (int y = 0; y < kPictureHeight; ++y) {
        const uint8_t* from = &rgb[static_cast<std::size_t>(y) * kPictureWidth * 3];
        for (int x = 0; x < kPictureWidth; ++x, from += 3) {
            const uint32_t pixel = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
            std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(x) * v.scale, v.scale, pixel);
        }
        // The part of the scaled row inside the window, which may be the
        // smaller.
        const int left = std::max(0, v.x), right = std::min(width, v.x + v.width());
        for (int s = 0; s < v.scale && left < right; ++s) {
            const int dy = v.y + y * v.scale + s;
            if (dy < 0 || dy >= height) continue;
            std::memcpy(pixels + static_cast<std::size_t>(dy) * width + left,
                        &line[static_cast<std::size_t>(left - v.x)], static_cast<std::size_t>(right - left) * 4);
        }
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    bool sent = false;
    if (!own && shm && shm->present) {
        const xcb_shm_seg_t segment = xcb_generate_id(connection_);
        const xcb_void_cookie_t attach = xcb_shm_attach_checked(connection_, segment, static_cast<uint32_t>(id), 1);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, attach)) {
            std::free(error);
        } else {
            const xcb_gcontext_t gc = xcb_generate_id(connection_);
            xcb_create_gc(connection_, gc, window_, 0, nullptr);
            xcb_shm_put_image(connection_, window_, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                              0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 24,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
            xcb_shm_detach(connection_, segment);
            xcb_free_gc(connection_, gc);
            sent = true;
        }
    }
    if (!sent) put(pixels, width, height);
    // The server has read the pixels once it answers a later request.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!own) ::shmdt(at);
}

// Without shared memory (a display on another host): the pixels through the
// connection, in bands that fit a request.
void DesktopFirstFrame::put(const uint32_t* pixels, int width, int height) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window_, 0, nullptr);
    const std::size_t most = xcb_get_maximum_request_length(connection_) * 4u - 64;
    const int rows = std::max(1, static_cast<int>(most / (static_cast<std::size_t>(width) * 4)));
    for (int y = 0; y < height; y += rows) {
        const int band = std::min(rows, height - y);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(band), 0, static_cast<int16_t>(y), 0, 24,
                      static_cast<uint32_t>(width) * band * 4, reinterpret_cast<const uint8_t*>(pixels + y * width));
    }
    xcb_free_gc(connection_, gc);
}

uint32_t DesktopFirstFrame::handOver(std::function<void()> onClose) {
    onClose_ = std::move(onClose);
    // SDL's own connection takes the window's events from now on.
    const uint32_t none = 0;
    xcb_change_window_attributes(connection_, window_, XCB_CW_EVENT_MASK, &none);
    xcb_flush(connection_);
    if (closeAsked_) onClose_();
    const NewThreadsWithoutRunSignals quiet;
    watcher_ = std::thread([this] { watch(); });
    return window_;
}

// The window manager's close request, which comes to the window's maker alone.
bool DesktopFirstFrame::isClose(const xcb_generic_event_t* event) const {
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return message->type == protocols_ && message->data.data32[0] == deleteWindow_;
}

void DesktopFirstFrame::watch() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        const bool close = isClose(event);
        std::free(event);
        if (close && !closing_) onClose_();
    }
}

}  // namespace vexa
