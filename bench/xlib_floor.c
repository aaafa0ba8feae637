/* The floor under the window's first picture: a bare Xlib client that opens
 * the display, maps a window of the size vexa opens at scale 2, waits for it
 * to be exposed, puts one picture of that size into it, and then waits to be
 * ended. No toolkit, no input method, no extension.
 *     xlib_floor
 * scripts/bench-window.sh times it beside vexa, through bench/window_probe.c. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kWidth = 1280, kHeight = 800 };

int main(void) {
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) return 2;
    const int screen = DefaultScreen(dpy);
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, kWidth, kHeight, 0, BlackPixel(dpy, screen),
                                   BlackPixel(dpy, screen));
    XStoreName(dpy, w, "xlib floor");
    const unsigned long pid = (unsigned long)getpid();
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)&pid, 1);
    XSelectInput(dpy, w, ExposureMask);
    XMapWindow(dpy, w);
    // The picture: the grey of the menu's ground, as one image of the window's size.
    Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    XImage* image = XCreateImage(dpy, visual, (unsigned)depth, ZPixmap, 0, NULL, kWidth, kHeight, 32, 0);
    if (!image) return 2;
    image->data = malloc((size_t)image->bytes_per_line * kHeight);
    if (!image->data) return 2;
    const unsigned long grey = ((visual->red_mask / 255 * 0x99) & visual->red_mask) |
                               ((visual->green_mask / 255 * 0x99) & visual->green_mask) |
                               ((visual->blue_mask / 255 * 0x99) & visual->blue_mask);
    if (image->bits_per_pixel == 32) {
        for (size_t i = 0; i < (size_t)image->bytes_per_line / 4 * kHeight; ++i) ((uint32_t*)image->data)[i] = (uint32_t)grey;
    } else {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) XPutPixel(image, x, y, grey);
    }
    GC gc = XCreateGC(dpy, w, 0, NULL);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            XPutImage(dpy, w, gc, image, 0, 0, 0, 0, kWidth, kHeight);
            XFlush(dpy);
        }
    }
}
