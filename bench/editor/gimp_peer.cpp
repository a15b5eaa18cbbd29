/*
 * Runs GIMP as an outside program for the benchmark. open writes a private configuration folder,
 * forks GIMP on the photo in a session of its own and polls the X tree for its photo window. It
 * then lays the window over the rectangle, fits the photo to it and picks the smudge tool with a
 * key. close kills that whole session and removes the folder, and both open and the destructor
 * call it, so one object holds at most one GIMP. saveDocument is separate: a timed batch
 * gimp-console run whose memory is sampled through the same /proc session walk that residentMiB
 * uses.
 */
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

// True only when the file opened and the write succeeded; the callers in this file do not check
// it.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return bool(out);
}

// The resident memory of every process of the session `session` (GIMP and the plug-ins it
// started, which it makes in its own session), in MiB.
double sessionResidentMiB(pid_t session)
{
    double kib = 0;
    // The page size in KiB, 4 for 4096-byte pages. statm counts pages, so 25600 resident pages add
    // 102400 KiB, which is 100 MiB.
    const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; every other entry is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp session ...: the name may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0, sid = 0;
        // After the closing parenthesis come the state, parent pid, process group and session id;
        // only the session id must match.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4 || sid != session)
            continue;
        std::ifstream statm(entry.path() / "statm");
        long size = 0, resident = 0;
        if (statm >> size >> resident) kib += double(resident) * double(pageKiB);
    }
    return kib / 1024;
}

// The top-level window whose name ends in "GIMP" and holds the photo, or 0.
Window photoWindow(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root are examined, in the order the server returns them, and the
    // first match ends the loop.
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

// Each axis leaves out the fixed border, and the smaller ratio wins. A 1920 x 1080 window and a
// 4032 x 3024 photo give 1880 / 4032 = 0.466 and 931 / 3024 = 0.308, so the result is 0.308.
double GimpPeer::fitZoom(int photoWidth, int photoHeight, int width, int height)
{
    return std::min(double(width - kChromeWidth) / photoWidth, double(height - kChromeHeight) / photoHeight);
}

bool GimpPeer::open(const std::string& photo, int width, int height, int brushSize, FakePointer& pointer,
                    std::string* why)
{
    // Any previous GIMP and its folder are dropped first, so open can be called again on the same
    // object.
    close();
    if (access("/usr/bin/gimp", X_OK) != 0) {
        *why = "GIMP is not installed (apt-get install gimp)";
        return false;
    }
    // mkdtemp fills in the XXXXXX in place, which is why the template is a writable array and not
    // a literal.
    char folder[] = "/tmp/bench-gimp-XXXXXX";
    if (!mkdtemp(folder)) {
        *why = "no temporary folder";
        return false;
    }
    folder_ = folder;
    mkdir((folder_ + "/tool-options").c_str(), 0700);
    // These files keep tips, session saving and session restoring off, keep the photo's colour
    // profile, and start GIMP in one window without docks, so each run starts alike. The
    // tool-options file sets the smudge brush size before the tool is picked.
    writeFile(folder_ + "/gimprc", "(show-tips no)\n(save-session-info no)\n(restore-session no)\n(color-profile-policy keep)\n");
    writeFile(folder_ + "/sessionrc", "(hide-docks yes)\n(single-window-mode yes)\n");
    writeFile(folder_ + "/tool-options/gimp-smudge-tool", "(brush-size " + std::to_string(brushSize) + ".000000)\n");

    pid_ = fork();
    if (pid_ == 0) {
        setsid();   // its plug-ins go with it
        // Points GIMP at the temporary folder as its configuration directory, in place of the
        // user's own.
        setenv("GIMP2_DIRECTORY", folder_.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            // Only stdout and stderr go to /dev/null; stdin stays inherited.
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/usr/bin/gimp", "gimp", "-n", "-f", "-s", photo.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the atexit handlers and the buffered output
        // the child copied from the parent.
        _exit(127);
    }
    Display* display = pointer.display();
    // Polls every 200 ms, up to 300 times, through the pointer's own display connection.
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

double GimpPeer::residentMiB() const
{
    // setsid in the child makes the session id equal the child's pid, so pid_ names the session to
    // sum.
    return pid_ > 0 ? sessionResidentMiB(pid_) : 0;
}

bool GimpPeer::saveDocument(const std::string& photo, const std::string& document, double* seconds, double* peakMiB,
                            std::string* why)
{
    if (access("/usr/bin/gimp-console", X_OK) != 0) {
        *why = "GIMP is not installed (apt-get install gimp)";
        return false;
    }
    char folder[] = "/tmp/bench-gimp-XXXXXX";
    if (!mkdtemp(folder)) {
        *why = "no temporary folder";
        return false;
    }
    // Any old file at the path is removed first, so the size check at the end sees only what this
    // run wrote.
    std::remove(document.c_str());
    // Loaded and saved as a person exports it: the file's only layer, non-interactively.
    const std::string script = "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + photo + "\" \"" + photo +
                               "\"))) (layer (car (gimp-image-get-active-drawable image)))) (gimp-file-save "
                               "RUN-NONINTERACTIVE image layer \"" + document + "\" \"" + document +
                               "\") (gimp-quit 0))";
    // The clock starts before fork, so the time includes process start-up as well as the load and
    // save.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        setenv("GIMP2_DIRECTORY", folder, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/usr/bin/gimp-console", "gimp-console", "-i", "-n", "-f", "-d", "-b", script.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    double peak = 0;
    int status = 0;
    // Runs up to 60000 rounds, each 10 ms plus the /proc walk. Memory is sampled before waitpid,
    // so the last sample comes just before the exit is seen.
    for (int waited = 0; waited < 600000; waited += 10) {
        peak = std::max(peak, sessionResidentMiB(pid));
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        sleepMs(10);
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *peakMiB = peak;
    kill(-pid, SIGKILL);   // plug-ins it left, if any
    waitpid(pid, nullptr, WNOHANG);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    struct stat written {};
    // Success rests only on a non-empty file at the path, not on gimp-console's exit status.
    if (::stat(document.c_str(), &written) != 0 || written.st_size == 0) {
        *why = "GIMP wrote no document";
        return false;
    }
    return true;
}

void GimpPeer::resize(int width, int height, FakePointer& pointer)
{
    Display* display = pointer.display();
    // Places the window at the root's top-left corner. XSync waits until the server has handled
    // the move, resize and raise.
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
        // The negative pid signals the whole process group that setsid created, which holds GIMP
        // and its plug-ins. SIGTERM gets up to 5 seconds, checked every 50 ms, before the group
        // gets SIGKILL.
        kill(-pid_, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 50) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            sleepMs(50);
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, WNOHANG);
    }
    // These reset even when nothing ran, so isOpen turns false and a second close only checks the
    // folder.
    pid_ = -1;
    window_ = 0;
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}
