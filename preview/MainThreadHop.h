#pragma once
// Runs one step on the GUI thread and waits for it, from a worker thread, unless the
// work it belongs to is aborted first.
//
// kit::dispatchMainSync blocks until the GUI thread runs the step; a GUI thread that is
// itself waiting for the worker (quitting, which waits for the thread pool) would then
// never get to it. Here the worker waits in short slices and watches an abort flag: once
// the flag is set, a step the GUI thread has not started is abandoned (it will do
// nothing when it is finally delivered) and run returns false. A step already running
// is waited for; it is short.

#include <atomic>
#include <functional>

class MainThreadHop {
public:
    explicit MainThreadHop(const std::atomic<bool>& abort) : abort_(abort) {}

    // True when the step ran on the GUI thread. False, without running it, when the work
    // was aborted, there is no application, or this is the GUI thread itself.
    bool run(std::function<void()> step) const;

private:
    const std::atomic<bool>& abort_;
};
