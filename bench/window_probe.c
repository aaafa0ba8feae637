// Measures vexa's window from outside, as the user sees it through the X
// server: the time from exec to the first picture that is not all black (of
// any program's window: the bench takes DOSBox's and a bare Xlib client's
// beside vexa's), the
// delay from a pointer move (sent through XTest at a random moment within a
// frame) to the changed picture, the processor time and voluntary context
// switches of the whole process while it waits at the menu or runs a count,
// and its peak resident memory (the kernel's figure, as /usr/bin/time -v
// gives it).
//
//   window_probe menu SECONDS VEXA ARGS...   the menu: first picture, 40 moves, idle for SECONDS
//   window_probe count SECONDS VEXA ARGS...  key 1 at the menu starts the switch; its count for SECONDS
//   window_probe first COMMAND ARGS...       the first picture of any program, which is then ended
//   window_probe first-shot FILE COMMAND ARGS...  the same, and that picture written to FILE (PPM)
//
// Prints one "name value" line per figure. Run it under an X server with a
// window manager; status 1 when vexa's window never shows.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kEvents = 40 };

static Display* dpy;
static int xError;

static int ignoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    xError = 1;
    return 0;
}

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleepMs(double ms) {
    struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
    nanosleep(&t, NULL);
}

// The managed windows before the exec: a window that is not among them and
// says no _NET_WM_PID (SDL 1.2's do not) is taken as the new program's.
static Window* earlier;
static unsigned long earlierCount;

static int wasThere(Window w) {
    for (unsigned long i = 0; i < earlierCount; ++i)
        if (earlier[i] == w) return 1;
    return 0;
}

static void noteEarlier(void) {
    Atom clients = XInternAtom(dpy, "_NET_CLIENT_LIST", False), type;
    int format;
    unsigned long after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clients, 0, 1024, False, XA_WINDOW, &type, &format,
                           &earlierCount, &after, &data) != Success || !data) {
        earlierCount = 0;
        return;
    }
    earlier = (Window*)data;
}

// The managed window whose _NET_WM_PID is pid, or a new one that says no
// pid, or 0.
static Window windowOf(pid_t pid) {
    Atom clients = XInternAtom(dpy, "_NET_CLIENT_LIST", False), wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    Window found = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clients, 0, 1024, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return 0;
    for (unsigned long i = 0; i < count && !found; ++i) {
        Window w = ((Window*)data)[i];
        unsigned char* p = NULL;
        unsigned long n;
        if (XGetWindowProperty(dpy, w, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &p) == Success &&
            p && n == 1) {
            if ((pid_t)((unsigned long*)p)[0] == pid) found = w;
        } else if (!wasThere(w)) {
            found = w;
        }
        if (p) XFree(p);
    }
    XFree(data);
    return found;
}

// A shared-memory image of w x h for grabbing parts of a window of that
// visual and depth.
typedef struct {
    XImage* image;
    XShmSegmentInfo shm;
} Grab;

static int grabOpen(Grab* g, const XWindowAttributes* of, int w, int h) {
    g->image = XShmCreateImage(dpy, of->visual, (unsigned)of->depth, ZPixmap, NULL, &g->shm, (unsigned)w, (unsigned)h);
    if (!g->image) return 0;
    g->shm.shmid = shmget(IPC_PRIVATE, (size_t)g->image->bytes_per_line * (size_t)h, IPC_CREAT | 0600);
    g->shm.shmaddr = g->image->data = shmat(g->shm.shmid, NULL, 0);
    g->shm.readOnly = False;
    XShmAttach(dpy, &g->shm);
    XSync(dpy, False);
    shmctl(g->shm.shmid, IPC_RMID, NULL);
    return 1;
}

static void grabClose(Grab* g) {
    XShmDetach(dpy, &g->shm);
    XDestroyImage(g->image);
    shmdt(g->shm.shmaddr);
}

// Grabs the window's part at x, y; false when the server refused. Some
// windows (OpenGL ones among them) refuse shared memory: then a plain copy.
static int grab(Grab* g, Window w, int x, int y) {
    xError = 0;
    XShmGetImage(dpy, w, g->image, x, y, AllPlanes);
    XSync(dpy, False);
    if (!xError) return 1;
    xError = 0;
    XGetSubImage(dpy, w, x, y, (unsigned)g->image->width, (unsigned)g->image->height, AllPlanes, ZPixmap, g->image, 0,
                 0);
    XSync(dpy, False);
    return !xError;
}

static size_t grabBytes(const Grab* g) { return (size_t)g->image->bytes_per_line * (size_t)g->image->height; }

// The grab as a binary PPM; false when it cannot be written.
static int writePpm(const Grab* g, const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fprintf(f, "P6\n%d %d\n255\n", g->image->width, g->image->height);
    for (int y = 0; y < g->image->height; ++y)
        for (int x = 0; x < g->image->width; ++x) {
            const unsigned long p = XGetPixel(g->image, x, y);
            const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
            fwrite(rgb, 1, 3, f);
        }
    return fclose(f) == 0;
}

static int anyLit(const Grab* g) {
    // The usual layout read as words: a whole window is a million pixels, and
    // the probe must not be slower than what it measures.
    if (g->image->bits_per_pixel == 32 && g->image->depth == 24) {
        for (int y = 0; y < g->image->height; ++y) {
            const uint32_t* row = (const uint32_t*)(g->image->data + (size_t)y * (size_t)g->image->bytes_per_line);
            for (int x = 0; x < g->image->width; ++x)
                if (row[x] & 0xFFFFFF) return 1;
        }
        return 0;
    }
    for (int y = 0; y < g->image->height; ++y)
        for (int x = 0; x < g->image->width; ++x)
            if (XGetPixel(g->image, x, y) & 0xFFFFFF) return 1;
    return 0;
}

// Processor time of all the process's threads in nanoseconds, and their
// voluntary context switches.
static void usage(pid_t pid, double* cpuNs, double* switches) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    *cpuNs = *switches = 0;
    if (!dir) return;
    struct dirent* e;
    while ((e = readdir(dir))) {
        if (e->d_name[0] == '.') continue;
        char file[400], line[256];
        snprintf(file, sizeof file, "%s/%s/schedstat", path, e->d_name);
        FILE* f = fopen(file, "r");
        double ns = 0;
        if (f && fscanf(f, "%lf", &ns) == 1) *cpuNs += ns;
        if (f) fclose(f);
        snprintf(file, sizeof file, "%s/%s/status", path, e->d_name);
        if ((f = fopen(file, "r"))) {
            while (fgets(line, sizeof line, f)) {
                double n;
                if (sscanf(line, "voluntary_ctxt_switches: %lf", &n) == 1) *switches += n;
            }
            fclose(f);
        }
    }
    closedir(dir);
}

static void measureSpan(pid_t pid, double seconds, const char* name) {
    double cpu0, sw0, cpu1, sw1;
    usage(pid, &cpu0, &sw0);
    sleepMs(seconds * 1e3);
    usage(pid, &cpu1, &sw1);
    printf("%s_cpu_percent %.4f\n", name, (cpu1 - cpu0) / (seconds * 1e7));
    printf("%s_switches_per_s %.2f\n", name, (sw1 - sw0) / seconds);
}

static int byValue(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

// The root position of machine pixel mx, my in the window.
static void rootPoint(Window w, int width, int height, int mx, int my, int* rx, int* ry) {
    int scale = width / 640 < height / 400 ? width / 640 : height / 400;
    if (scale < 1) scale = 1;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), (width - 640 * scale) / 2 + mx * scale + scale / 2,
                          (height - 400 * scale) / 2 + my * scale + scale / 2, rx, ry, &child);
}

// Pointer moves between two spots of the menu's ground, inside its pointer range: from each
// move to the first grab in which the pointer's new place looks different.
static void latency(Window w, const XWindowAttributes* a) {
    const int width = a->width, height = a->height;
    const int spots[2][2] = {{160, 60}, {220, 60}};
    int scale = width / 640 < height / 400 ? width / 640 : height / 400;
    if (scale < 1) scale = 1;
    const int boxW = 12 * scale, boxH = 18 * scale;
    Grab g, before;
    if (!grabOpen(&g, a, boxW, boxH) || !grabOpen(&before, a, boxW, boxH)) return;
    int rx, ry;
    rootPoint(w, width, height, spots[0][0], spots[0][1], &rx, &ry);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XFlush(dpy);
    sleepMs(300);
    double ms[kEvents];
    int n = 0;
    for (int i = 0; i < kEvents; ++i) {
        const int* to = spots[(i + 1) % 2];
        int wx = (width - 640 * scale) / 2 + to[0] * scale, wy = (height - 400 * scale) / 2 + to[1] * scale;
        // Long enough for the window to fall idle, then a random moment
        // within a frame.
        sleepMs(150 + (rand() % 16667) / 1e3);
        if (!grab(&before, w, wx, wy)) continue;
        rootPoint(w, width, height, to[0], to[1], &rx, &ry);
        const double sent = nowMs();
        XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
        XFlush(dpy);
        double got = -1;
        while (nowMs() - sent < 1000) {
            if (grab(&g, w, wx, wy) && memcmp(g.image->data, before.image->data, grabBytes(&g)) != 0) {
                got = nowMs() - sent;
                break;
            }
        }
        ms[n++] = got < 0 ? 1000 : got;
    }
    grabClose(&g);
    grabClose(&before);
    if (n == 0) return;
    qsort(ms, (size_t)n, sizeof ms[0], byValue);
    printf("latency_median_ms %.2f\n", ms[n / 2]);
    printf("latency_p90_ms %.2f\n", ms[(n * 9) / 10 < n ? (n * 9) / 10 : n - 1]);
}

int main(int argc, char** argv) {
    const int shot = argc >= 4 && strcmp(argv[1], "first-shot") == 0;
    const int firstOnly = shot || (argc >= 3 && strcmp(argv[1], "first") == 0);
    if (!firstOnly && (argc < 4 || (strcmp(argv[1], "menu") != 0 && strcmp(argv[1], "count") != 0))) {
        fprintf(stderr, "usage: window_probe menu|count SECONDS VEXA ARGS..., first COMMAND ARGS... or "
                        "first-shot FILE COMMAND ARGS...\n");
        return 2;
    }
    const int menu = strcmp(argv[1], "menu") == 0;
    const double seconds = firstOnly ? 0 : atof(argv[2]);
    char** command = argv + (shot ? 3 : firstOnly ? 2 : 3);
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "window_probe: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    srand((unsigned)getpid());
    noteEarlier();

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execvp(command[0], command);
        _exit(127);
    }
    Window w = 0;
    XWindowAttributes a;
    double first = -1;
    Grab g = {0};
    int grabW = 0, grabH = 0;
    while (nowMs() - start < 10000 && first < 0) {
        if (!w) w = windowOf(pid);
        // SDL may put a new window in place of its first one.
        if (w && !XGetWindowAttributes(dpy, w, &a)) w = 0;
        if (w && a.map_state == IsViewable) {
            if (a.width != grabW || a.height != grabH) {
                if (grabW) grabClose(&g);
                if (!grabOpen(&g, &a, a.width, a.height)) break;
                grabW = a.width, grabH = a.height;
            }
            if (grab(&g, w, 0, 0) && anyLit(&g)) {
                first = nowMs() - start;
                if (shot && !writePpm(&g, argv[2])) fprintf(stderr, "window_probe: cannot write %s\n", argv[2]);
            }
        }
        if (first < 0) sleepMs(0.2);
    }
    if (grabW) grabClose(&g);
    int status = 1;
    if (first >= 0) {
        status = 0;
        printf("first_picture_ms %.2f\n", first);
        fflush(stdout);
        if (menu) {
            sleepMs(500);
            latency(w, &a);
            sleepMs(1000);  // past the last move, into the idle polls
            measureSpan(pid, seconds, "idle");
        } else if (!firstOnly) {
            sleepMs(500);
            XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
            const KeyCode one = XKeysymToKeycode(dpy, XK_1);
            XTestFakeKeyEvent(dpy, one, True, CurrentTime);
            XTestFakeKeyEvent(dpy, one, False, CurrentTime);
            XFlush(dpy);
            sleepMs(1000);
            measureSpan(pid, seconds, "count");
        }
    } else {
        fprintf(stderr, "window_probe: no picture from %s within 10 s\n", command[0]);
    }
    int exitStatus = 0;
    struct rusage use;
    if (waitpid(pid, &exitStatus, WNOHANG) == pid) {
        fprintf(stderr, "window_probe: %s ended during the measure\n", command[0]);
        status = 1;
    }
    kill(pid, SIGTERM);
    // A program that takes no SIGTERM (DOSBox at its prompt) is killed.
    pid_t ended = 0;
    for (int i = 0; i < 200 && (ended = wait4(pid, &exitStatus, WNOHANG, &use)) == 0; ++i) sleepMs(5);
    if (ended == 0) {
        kill(pid, SIGKILL);
        ended = wait4(pid, &exitStatus, 0, &use);
    }
    if (ended == pid && menu) printf("peak_rss_kib %ld\n", use.ru_maxrss);
    XCloseDisplay(dpy);
    return status;
}
