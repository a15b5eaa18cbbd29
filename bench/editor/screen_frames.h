#pragma once
// What reaches the screen, watched as a screen recorder watches it: a rectangle of the X
// display is captured 60 times a second on a thread with a connection of its own, and a
// capture that differs from the one before it counts as a changed frame. Frames a program
// swapped without changing a pixel are not counted; nor is the mouse cursor, which the X
// server lays over the picture.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class ScreenFrames {
public:
    using Clock = std::chrono::steady_clock;

    struct Count {
        int changed = 0;            // captures that differed from the one before
        double seconds = 0;         // from start to stop
        double fps = 0;             // changed / seconds
        double worstGapMs = 0;      // the longest time without a change: from the start, between changes
        int captures = 0;           // captures taken (60 a second when the capture keeps up)
    };

    // x, y, width, height: the rectangle of the root window (the display's pixels).
    ScreenFrames(int x, int y, int width, int height);
    ~ScreenFrames();
    ScreenFrames(const ScreenFrames&) = delete;
    ScreenFrames& operator=(const ScreenFrames&) = delete;

    // Xlib for connections used on several threads; once, before any connection is opened.
    static void prepareThreads();

    // False when the display could not be opened or captured.
    bool start();
    // Stops the capture; the count of the time since start.
    Count stop();

private:
    void run();

    int x_, y_, width_, height_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    Clock::time_point started_;
    std::vector<Clock::time_point> changes_;   // written by the thread until it is joined
    int captures_ = 0;
};
