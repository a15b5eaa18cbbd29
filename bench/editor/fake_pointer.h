#pragma once
// A mouse driven through the X server (the XTEST extension), as the hand drives one: its
// moves and button presses reach whichever window lies under it, through that program's
// own event queue, on a connection of its own (usable from any one thread).

#include <functional>
#include <string>

struct _XDisplay;

class FakePointer {
public:
    FakePointer();
    ~FakePointer();
    FakePointer(const FakePointer&) = delete;
    FakePointer& operator=(const FakePointer&) = delete;

    // False without a display or the extension.
    bool ok() const { return display_ != nullptr; }
    void moveTo(int x, int y);
    void press();
    void release();
    // A key by its X name ("s", "j"), with Shift and Control held when asked.
    void key(const std::string& name, bool shift = false, bool control = false);

    // Presses at where(0), moves to where(t) every interval_ms for seconds, then releases:
    // t in seconds since the press. Runs on the calling thread.
    void drag(const std::function<void(double t, int* x, int* y)>& where, double seconds, int intervalMs = 8);

    _XDisplay* display() const { return display_; }

private:
    _XDisplay* display_ = nullptr;
};
