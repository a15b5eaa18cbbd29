#pragma once
// The finished photo at its own size as a writer reads it: a band of rows at a time, from the
// top. Each band is drawn by the engine on the interface thread (MirovaSystem::renderFinalRows)
// when the writer asks for the band before it, waited for off the interface thread while the
// writer codes that one, and read back in one short step of the interface thread. Neither the
// whole photo nor a render target of its size is ever made: one band's target and the band
// the writer holds.
//
// The bands belong to the edit they began with: when the edit changes (or the engine goes)
// before the last band, the rows cannot be had and changed() says whether the edit moved on.
// The engine's GL work runs on the interface thread (the writer's thread hops there); a
// writer on the interface thread itself reads in place. When the program quits (stopAll) a
// writer waiting for the interface thread gives up: the save fails and leaves nothing.

#include "FinishedPhotoFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class Fbo;
class GpuWorkMark;
class MirovaSystem;

class FinishedPhotoBands : public std::enable_shared_from_this<FinishedPhotoBands> {
public:
    // engine: on the interface thread, the photo's engine with its context current, or null
    // once it is gone. Made on the interface thread, with the engine there; null without one.
    static std::shared_ptr<FinishedPhotoBands> begin(std::function<MirovaSystem*()> engine);
    // The program quits (the interface thread will wait for the workers): every read of the
    // bands gives up from now on instead of waiting for the interface thread.
    static void stopAll();
    ~FinishedPhotoBands();
    FinishedPhotoBands(const FinishedPhotoBands&) = delete;
    FinishedPhotoBands& operator=(const FinishedPhotoBands&) = delete;

    // The rows for the writer (the object is kept alive by them).
    FinishedPhotoFile::Pixels pixels();
    // Whether the edit changed (or the engine went) while the bands were read.
    bool changed() const { return changed_.load(); }

private:
    explicit FinishedPhotoBands(std::function<MirovaSystem*()> engine);
    // On the writer's thread: rows y to y + rows into band.
    bool read(int y, int rows, QImage* band);
    // Runs step on the interface thread and waits for it; false when it could not run.
    bool onInterfaceThread(const std::function<void()>& step) const;
    // Interface thread: the engine when it still draws the edit the bands began with.
    MirovaSystem* sameEdit();
    // Interface thread: draws the band from row y and marks its end.
    void draw(MirovaSystem& engine, int y);

    static std::atomic<bool> stopped_;
    std::function<MirovaSystem*()> engine_;
    int width_ = 0, height_ = 0, bandRows_ = 0;
    uint64_t engineSerial_ = 0, editCount_ = 0;
    // Interface thread only.
    Fbo* target_ = nullptr;
    int drawnRow_ = -1;   // the first row of the band in target_
    std::unique_ptr<GpuWorkMark> drawn_;
    std::atomic<bool> changed_{false};
};
