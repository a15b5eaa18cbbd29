#pragma once
// The frame loop's time step: each display-link tick gives the time since the previous
// tick, at most 0.1 s (the float nearest 0.1), and no step at all when no time passed.

class FrameClock {
public:
    static constexpr double kMaxStep = 0.1;

    // True, with the step in *dt, when the engine must be advanced for this tick.
    bool tick(double timestamp, float* dt)
    {
        const double elapsed = timestamp - lastTimestamp_;
        lastTimestamp_ = timestamp;
        if (!(elapsed > 0)) return false;
        *dt = float(elapsed < kMaxStep ? elapsed : kMaxStep);
        return true;
    }

    // A new display link counts its timestamps from 0 again.
    void restart() { lastTimestamp_ = 0; }
    double lastTimestamp() const { return lastTimestamp_; }

private:
    double lastTimestamp_ = 0;
};
