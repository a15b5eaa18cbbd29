// Launch to the first photo frame, for timing whole programs from outside (farm-bench,
// /usr/bin/time): starts the command, watches the X display until a window the command
// opened shows the test photo, then ends the command and exits. What a person waits for
// from pressing Enter to seeing the photo, the same way for any program.
//
// The test photo is grain on magenta all over, so whatever part of it a program shows first
// and wherever it places it, the middle of its window turns magenta only when the photo is
// there. Make it with ImageMagick:
//   convert -size 4032x3024 xc:'rgb(200,50,200)' -attenuate 0.6 +noise Gaussian -quality 92 photo.jpg
//
// At 12, 24 and 45 megapixels: -size 4032x3024, 6000x4000, 8256x5504.
//
// Beside GIMP, the peer for opening a photo (Debian's `gimp`, installed by hand for this
// comparison only; the build does not need it):
//   launch_to_photo build/bin/lumetta photo.jpg
//   launch_to_photo gimp -n -df -s photo.jpg
// Both measure the same thing: from starting the process to the first frame in which a
// window of it shows the photo. GIMP is started as a new instance without its splash, fonts
// and brushes, patterns and other data (its quickest start); it shows the photo once it is
// decoded whole. This program shows it from the decoded photo at once too (drawn from it at
// the window's size while the editor is built behind it); bench_editor measures until the
// controls are ready. Time the two in turn, several runs of each, with a whole-process timer,
// and give this program private XDG_* folders so that no running copy takes the photo.
//
// usage: DISPLAY=:N launch_to_photo COMMAND [ARG...]
// Exit status 0 when the photo was seen (the time in ms on standard error), 1 after 30 s.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::set<Window> topLevelWindows(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::set<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        windows.insert(children, children + count);
        XFree(children);
    }
    return windows;
}

bool isPhotoColour(unsigned long pixel)
{
    const int r = int((pixel >> 16) & 255), g = int((pixel >> 8) & 255), b = int(pixel & 255);
    return r > 130 && b > 130 && g < 110 && r - g > 50 && b - g > 50;
}

// True when three points around the middle of the window show the photo.
bool showsPhoto(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    if (attributes.c_class != InputOutput || attributes.width < 64 || attributes.height < 64) return false;
    const int w = attributes.width, h = attributes.height;
    const int points[3][2] = {{w / 2, h / 2}, {w / 2 - w / 8, h / 2}, {w / 2 + w / 8, h / 2}};
    for (const auto& point : points) {
        XImage* image = XGetImage(display, window, point[0], point[1], 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const bool photo = isPhotoColour(XGetPixel(image, 0, 0));
        XDestroyImage(image);
        if (!photo) return false;
    }
    return true;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }   // windows come and go while we look

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch_to_photo COMMAND [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "launch_to_photo: no display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const std::set<Window> before = topLevelWindows(display);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("launch_to_photo: exec");
        _exit(127);
    }
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (waitpid(child, nullptr, WNOHANG) == child) break;   // it ended without showing it
        for (Window window : topLevelWindows(display)) {
            if (!before.count(window) && showsPhoto(display, window)) seen = true;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!seen) {
        std::fprintf(stderr, "launch_to_photo: no photo frame after %.0f ms\n", ms);
        return 1;
    }
    std::fprintf(stderr, "%.1f ms\n", ms);
    return 0;
}
