// Launches a program under the current X display and reports, in ms from
// just before its exec:
//   - when its top-level window was mapped (MapNotify on the root window);
//   - when every given panel of that window shows a number (checked after
//     each XDamage report on the window, and on a short fallback tick);
// the processor time all its threads had used by then (ms); and, after the
// program has been killed, its peak resident set (KiB).
//
//   startprobe [--panel X,Y,W,H]... [--linger MS] [--timeout MS] -- PROGRAM [ARG...]
//
// Prints one line: "<mapped ms> <painted ms> <peak RSS KiB> <CPU ms at paint>";
// exit status 0, or 1 with a message on stderr when the window did not come
// up in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Panel
{
    int x = 0, y = 0, w = 0, h = 0;
};

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "startprobe: %s\n", what);
    std::exit(1);
}

// Dark enough to be glyph ink on the panels' light background; anti-aliased
// edge pixels in between count as neither ink nor background.
constexpr int kInkLuma = 96;
constexpr int kBackgroundLuma = 160;
// Inside the sunken two-pixel frame, with one pixel to spare.
constexpr int kInset = 3;
// A number of at most two digits leaves this much of each side bare; a word
// wider than the panel is clipped and leaves ink right up to both sides.
constexpr int kBareSide = 10;

struct Rgb
{
    int r, g, b;
    int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
    // Glyphs, the panel fill and an unpainted window are shades of grey;
    // the window's own colour shows through the panels' cut corners.
    bool grey() const { return std::max({r, g, b}) - std::min({r, g, b}) < 40; }
};

Rgb rgbOf(const XImage *image, unsigned long pixel)
{
    auto channel = [pixel](unsigned long mask) {
        if (!mask)
            return 0;
        const int shift = __builtin_ctzl(mask);
        return int((pixel & mask) >> shift) * 255 / int(mask >> shift);
    };
    return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

// True when the panel is painted (light top rows) and shows a short run of
// glyphs centred in it: ink in the middle, none near either side.
bool showsNumber(Display *dpy, Window window, const Panel &p)
{
    XImage *image = XGetImage(dpy, window, p.x, p.y, unsigned(p.w), unsigned(p.h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool painted = true;
    int middleInk = 0, sideInk = 0;
    for (int y = kInset; y < p.h - kInset && painted; ++y) {
        for (int x = kInset; x < p.w - kInset; ++x) {
            const Rgb c = rgbOf(image, XGetPixel(image, x, y));
            if (!c.grey())
                continue;
            // The top rows lie above any glyph: an unpainted window shows
            // whatever was beneath it there, never a plain light fill.
            if (y < kInset + 3 && c.luma() < kBackgroundLuma) {
                painted = false;
                break;
            }
            if (c.luma() >= kInkLuma)
                continue;
            if (x < kInset + kBareSide || x >= p.w - kInset - kBareSide)
                ++sideInk;
            else
                ++middleInk;
        }
    }
    XDestroyImage(image);
    return painted && sideInk == 0 && middleInk >= 20;
}

bool allShowNumbers(Display *dpy, Window window, const std::vector<Panel> &panels)
{
    for (const Panel &p : panels)
        if (!showsNumber(dpy, window, p))
            return false;
    return true;
}

long windowPid(Display *dpy, Window window)
{
    const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success
        && data && format == 32 && count == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Waits for X events until deadline or until the X connection has something
// to read; false on timeout.
bool waitForX(Display *dpy, double deadline, int tickMs)
{
    if (XPending(dpy))
        return true;
    const int left = int(deadline - nowMs());
    if (left <= 0)
        return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    return poll(&fd, 1, std::min(left, tickMs)) > 0 && XPending(dpy);
}

// Forks and execs argv; returns the child's pid and sets execStart to the
// CLOCK_MONOTONIC time the child read just before its exec.
pid_t launch(char **argv, double &execStart)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        die("pipe2 failed");
    const pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        close(fds[0]);
        const double t = nowMs();
        (void)!write(fds[1], &t, sizeof t);
        execvp(argv[0], argv);
        const int err = errno;
        (void)!write(fds[1], &err, sizeof err);
        _exit(127);
    }
    close(fds[1]);
    // The first message is the timestamp; end of file after it means the
    // exec succeeded (the pipe is close-on-exec), anything more is errno.
    if (read(fds[0], &execStart, sizeof execStart) != ssize_t(sizeof execStart))
        die("the child did not report its start");
    int err = 0;
    if (read(fds[0], &err, sizeof err) > 0) {
        std::fprintf(stderr, "startprobe: cannot run %s: %s\n", argv[0], std::strerror(err));
        std::exit(1);
    }
    close(fds[0]);
    return pid;
}

// Processor time used so far by every thread of the process, from the
// scheduler's nanosecond counters; on a busy machine it says more about the
// program's own cost than the wall-clock figures do.
double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    while (const dirent *task = readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = tasks + "/" + task->d_name + "/schedstat";
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1)
                total += double(ns) / 1e6;
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

long reap(pid_t pid)
{
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return usage.ru_maxrss;   // KiB on Linux
}

Panel parsePanel(const char *text)
{
    Panel p;
    if (std::sscanf(text, "%d,%d,%d,%d", &p.x, &p.y, &p.w, &p.h) != 4 || p.w <= 2 * (kInset + kBareSide)
        || p.h <= 2 * kInset + 3)
        die("--panel wants X,Y,W,H of a panel at least 27 x 10 pixels");
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Panel> panels;
    int lingerMs = 1000;
    int timeoutMs = 15000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--panel") && i + 1 < argc)
            panels.push_back(parsePanel(argv[++i]));
        else if (!std::strcmp(argv[i], "--linger") && i + 1 < argc)
            lingerMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else
            die("usage: startprobe [--panel X,Y,W,H]... [--linger MS] [--timeout MS] -- PROGRAM [ARG...]");
    }
    if (i + 1 >= argc)
        die("no program given after --");
    char **programArgv = argv + i + 1;

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        die("cannot open the X display");
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError))
        die("the X server has no DAMAGE extension");
    // Selected before the launch, so that no MapNotify can be missed.
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    double execStart = 0;
    const pid_t pid = launch(programArgv, execStart);
    const double deadline = execStart + timeoutMs;

    Window window = None;
    double mappedMs = -1;
    while (window == None) {
        if (!waitForX(dpy, deadline, 50)) {
            if (nowMs() >= deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
                reap(pid);
                die("the program's window was not mapped");
            }
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify && !ev.xmap.override_redirect && windowPid(dpy, ev.xmap.window) == pid) {
            mappedMs = nowMs() - execStart;
            window = ev.xmap.window;
        }
    }

    // Damage reports say when the program has put new pixels in its window;
    // only then is it worth reading them back. The slow tick is a safety net.
    const Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    double paintedMs = -1;
    double paintedCpuMs = -1;
    while (!panels.empty() && paintedMs < 0) {
        if (allShowNumbers(dpy, window, panels)) {
            paintedMs = nowMs() - execStart;
            paintedCpuMs = cpuMs(pid);
            break;
        }
        if (!waitForX(dpy, deadline, 50) && nowMs() >= deadline) {
            reap(pid);
            die("the panels did not show numbers in time");
        }
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == damageEvent + XDamageNotify)
                XDamageSubtract(dpy, damage, None, None);
        }
    }
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);

    // Lets the program settle (its sound sink starts in this time) before
    // the peak resident set is taken from the kernel.
    usleep(useconds_t(lingerMs) * 1000);
    const long maxRss = reap(pid);
    std::printf("%.2f %.2f %ld %.2f\n", mappedMs, paintedMs, maxRss, paintedCpuMs);
    return 0;
}
