#include "gimp_peer.h"

#include "fake_pointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The border GIMP's single window keeps around the canvas, in pixels (measured: a 1920 x 1080
// window fits a 4032 x 3024 photo at 30.8 %).
constexpr int kChromeWidth = 40;
constexpr int kChromeHeight = 149;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return bool(out);
}

// The top-level window whose name ends in "GIMP" and holds the photo, or 0.
Window photoWindow(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // The title is not Latin-1 ("... 4032x3024 – GIMP"): read as it is, not as a STRING.
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) && name.value) {
            const std::string title(reinterpret_cast<const char*>(name.value), name.nitems);
            // "[photo] (imported)-1.0 (RGB color 8-bit ...) 4032x3024 – GIMP"
            if (title.size() > 4 && title.compare(title.size() - 4, 4, "GIMP") == 0 && title.find('[') == 0)
                found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

} // namespace

GimpPeer::~GimpPeer()
{
    close();
}

double GimpPeer::fitZoom(int photoWidth, int photoHeight, int width, int height)
{
    return std::min(double(width - kChromeWidth) / photoWidth, double(height - kChromeHeight) / photoHeight);
}

bool GimpPeer::open(const std::string& photo, int width, int height, int brushSize, FakePointer& pointer,
                    std::string* why)
{
    close();
    if (access("/usr/bin/gimp", X_OK) != 0) {
        *why = "GIMP is not installed (apt-get install gimp)";
        return false;
    }
    char folder[] = "/tmp/bench-gimp-XXXXXX";
    if (!mkdtemp(folder)) {
        *why = "no temporary folder";
        return false;
    }
    folder_ = folder;
    mkdir((folder_ + "/tool-options").c_str(), 0700);
    writeFile(folder_ + "/gimprc", "(show-tips no)\n(save-session-info no)\n(restore-session no)\n(color-profile-policy keep)\n");
    writeFile(folder_ + "/sessionrc", "(hide-docks yes)\n(single-window-mode yes)\n");
    writeFile(folder_ + "/tool-options/gimp-smudge-tool", "(brush-size " + std::to_string(brushSize) + ".000000)\n");

    pid_ = fork();
    if (pid_ == 0) {
        setsid();   // its plug-ins go with it
        setenv("GIMP2_DIRECTORY", folder_.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/usr/bin/gimp", "gimp", "-n", "-f", "-s", photo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Display* display = pointer.display();
    for (int waited = 0; waited < 60000 && !window_; waited += 200) {
        sleepMs(200);
        window_ = photoWindow(display);
    }
    if (!window_) {
        *why = "GIMP showed no window with the photo within a minute";
        close();
        return false;
    }
    sleepMs(1000);
    resize(width, height, pointer);
    // Its smudge tool.
    pointer.key("s");
    sleepMs(500);
    return true;
}

void GimpPeer::resize(int width, int height, FakePointer& pointer)
{
    Display* display = pointer.display();
    XMoveResizeWindow(display, window_, 0, 0, unsigned(width), unsigned(height));
    XRaiseWindow(display, window_);
    XSync(display, False);
    sleepMs(1500);
    // Keys go where the pointer is (no window manager gives the focus): over the canvas.
    pointer.moveTo(width / 2, height / 2);
    sleepMs(200);
    pointer.key("j", true, true);   // View > Zoom > Fit Image in Window
    sleepMs(1500);
}

void GimpPeer::close()
{
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 50) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            sleepMs(50);
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, WNOHANG);
    }
    pid_ = -1;
    window_ = 0;
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}
