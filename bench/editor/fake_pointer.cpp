/*
 * Injects pointer motion, left-button and key events through the XTest extension on a display
 * connection the object opens and owns. The constructor drops that connection when the extension
 * is missing, which leaves ok() false. Every other method uses display_ without checking it, so
 * callers check ok() first. Each event method ends with XFlush, so its requests leave the client
 * buffer at once. drag is built from moveTo, press and release.
 */
#include "fake_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

FakePointer::FakePointer()
{
    display_ = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // Only whether the server has XTest matters here; the version and event numbers it fills in
    // are not used.
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

FakePointer::~FakePointer()
{
    if (display_) XCloseDisplay(display_);
}

void FakePointer::moveTo(int x, int y)
{
    // Screen -1 means the screen the pointer is on now; x and y are absolute root-window
    // positions.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
}

void FakePointer::press()
{
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
}

void FakePointer::release()
{
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

void FakePointer::key(const std::string& name, bool shift, bool control)
{
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(display_, XK_Control_L);
    // The modifiers go down before the key and come up after it in reverse order, so the key press
    // happens while Control and Shift are held.
    if (control) XTestFakeKeyEvent(display_, controlCode, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display_, controlCode, False, CurrentTime);
    XFlush(display_);
}

void FakePointer::drag(const std::function<void(double t, int* x, int* y)>& where, double seconds, int intervalMs)
{
    using Clock = std::chrono::steady_clock;
    int x = 0, y = 0;
    where(0, &x, &y);
    moveTo(x, y);
    press();
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    for (;;) {
        // Each deadline is one fixed step past the last, so a slow move does not push later
        // samples back. With seconds 1 and 8 ms, t reaches 1 after about 125 steps, giving about
        // 124 moves before the release.
        next += std::chrono::milliseconds(intervalMs);
        std::this_thread::sleep_until(next);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t >= seconds) break;
        where(t, &x, &y);
        moveTo(x, y);
    }
    release();
}
