/*
 * Runs the capture loop of ScreenFrames on its own thread and X connection. start clears the last
 * results, launches run and waits for its first capture. run copies the rectangle through a
 * shared-memory XImage about 60 times a second and records the time of each capture that differs
 * from the one before. stop joins the thread and turns those times into a Count.
 */
#include "screen_frames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

void ScreenFrames::prepareThreads() { XInitThreads(); }

ScreenFrames::ScreenFrames(int x, int y, int width, int height) : x_(x), y_(y), width_(width), height_(height) {}

ScreenFrames::~ScreenFrames()
{
    if (thread_.joinable()) stop();
}

bool ScreenFrames::start()
{
    changes_.clear();
    captures_ = 0;
    failed_ = false;
    running_ = true;
    started_ = Clock::now();
    thread_ = std::thread([this] { run(); });
    // The first capture (the picture the changes are counted from) is taken before the
    // caller goes on.
    while (running_ && !failed_ && captures_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !failed_;
}

ScreenFrames::Count ScreenFrames::stop()
{
    const Clock::time_point stopped = Clock::now();
    running_ = false;
    if (thread_.joinable()) thread_.join();
    Count count;
    count.seconds = std::chrono::duration<double>(stopped - started_).count();
    count.captures = captures_;
    Clock::time_point last = started_;
    for (const Clock::time_point& change : changes_) {
        // Changes recorded after the stop time, while the thread was still finishing its last
        // round, are left out.
        if (change > stopped) break;
        ++count.changed;
        count.worstGapMs = std::max(count.worstGapMs, std::chrono::duration<double, std::milli>(change - last).count());
        last = change;
    }
    // The stretch from the last change to stop counts as well. Start at 0, changes at 100 and 400
    // ms and a stop at 1000 ms give gaps of 100, 300 and 600, so worstGapMs is 600, changed is 2
    // and fps is 2.
    count.worstGapMs = std::max(count.worstGapMs, std::chrono::duration<double, std::milli>(stopped - last).count());
    count.fps = count.seconds > 0 ? count.changed / count.seconds : 0;
    return count;
}

void ScreenFrames::run()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        if (display) XCloseDisplay(display);
        failed_ = true;
        return;
    }
    const int screen = DefaultScreen(display);
    XShmSegmentInfo segment{};
    // The image is made without pixel memory of its own. The shared segment below supplies it,
    // sized from the server's row stride times the height.
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &segment, unsigned(width_), unsigned(height_));
    if (!image) {
        XCloseDisplay(display);
        failed_ = true;
        return;
    }
    const size_t bytes = size_t(image->bytes_per_line) * size_t(image->height);
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    // XSync waits until the server has handled the attach before the segment is marked for
    // removal.
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);   // removed once both sides detach

    std::vector<char> previous(bytes);
    // 1000000000 / 60 truncates to 16666666 ns per capture.
    const auto period = std::chrono::nanoseconds(1000000000 / 60);
    Clock::time_point next = Clock::now();
    while (running_) {
        if (!XShmGetImage(display, RootWindow(display, screen), image, x_, y_, AllPlanes)) {
            failed_ = true;
            break;
        }
        const Clock::time_point taken = Clock::now();
        // The first capture is only stored as the reference. From the second on, any byte that
        // differs makes the capture count as one changed frame.
        if (captures_ > 0 && std::memcmp(previous.data(), image->data, bytes) != 0) changes_.push_back(taken);
        std::memcpy(previous.data(), image->data, bytes);
        ++captures_;
        next += period;
        if (next < taken) next = taken;   // a capture that ran late does not bunch the next ones
        std::this_thread::sleep_until(next);
    }
    XShmDetach(display, &segment);
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
}
