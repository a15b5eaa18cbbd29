#include "FinishedPhotoBands.h"

#include "kit/Dispatch.h"

#include "fbo.h"
#include "gpuworkmark.h"
#include "mirovasystem.h"

#include <chrono>
#include <thread>

std::atomic<bool> FinishedPhotoBands::stopped_{false};

void FinishedPhotoBands::stopAll()
{
    stopped_.store(true);
}

std::shared_ptr<FinishedPhotoBands> FinishedPhotoBands::begin(std::function<MirovaSystem*()> engine)
{
    MirovaSystem* made = engine ? engine() : nullptr;
    if (!made) return nullptr;
    std::shared_ptr<FinishedPhotoBands> bands(new FinishedPhotoBands(std::move(engine)));
    bands->width_ = made->width();
    bands->height_ = made->height();
    bands->bandRows_ = MirovaSystem::finalBandRows(bands->width_, bands->height_);
    bands->engineSerial_ = made->serial();
    // The first band is drawn at once: a stroke or a reset still being finished is finished
    // first, and the edit counted from there.
    bands->draw(*made, 0);
    bands->editCount_ = made->editCount();
    return bands;
}

FinishedPhotoBands::FinishedPhotoBands(std::function<MirovaSystem*()> engine) : engine_(std::move(engine)) {}

FinishedPhotoBands::~FinishedPhotoBands()
{
    // The band's target goes on the interface thread, with the engine's context current (a
    // context that is gone took the target's memory with it).
    auto release = [engine = engine_, target = target_, drawn = drawn_.release()] {
        delete drawn;
        if (target && engine && engine()) delete target;
    };
    if (kit::isMainThread()) release();
    else kit::dispatchMain(std::move(release));
}

FinishedPhotoFile::Pixels FinishedPhotoBands::pixels()
{
    FinishedPhotoFile::Pixels pixels;
    pixels.size = QSize(width_, height_);
    pixels.bandRows = bandRows_;
    pixels.read = [self = shared_from_this()](int y, int rows, QImage* band) { return self->read(y, rows, band); };
    return pixels;
}

bool FinishedPhotoBands::onInterfaceThread(const std::function<void()>& step) const
{
    if (kit::isMainThread()) {
        step();
        return true;
    }
    return kit::dispatchMainSync(step, &stopped_);
}

MirovaSystem* FinishedPhotoBands::sameEdit()
{
    MirovaSystem* engine = engine_();
    if (engine && engine->serial() == engineSerial_ && engine->editCount() == editCount_ &&
        engine->width() == width_ && engine->height() == height_)
        return engine;
    changed_ = true;
    return nullptr;
}

void FinishedPhotoBands::draw(MirovaSystem& engine, int y)
{
    target_ = engine.renderFinalRows(y, std::min(bandRows_, height_ - y), target_);
    drawnRow_ = y;
    drawn_ = MirovaSystem::markIssuedWork();
}

bool FinishedPhotoBands::read(int y, int rows, QImage* band)
{
    if (y < 0 || rows < 1 || y + rows > height_ || (rows != bandRows_ && y + rows != height_)) return false;
    // The engine's bytes: R, G, B, A with premultiplied alpha, rows packed.
    *band = QImage(width_, rows, QImage::Format_RGBA8888_Premultiplied);
    if (band->isNull() || band->bytesPerLine() != qsizetype(width_) * 4) return false;
    uchar* into = band->bits();
    // One step of the interface thread at a time: the band drawn when it is not yet (it was
    // drawn when the one before it was read, unless the writer skipped), then once the GPU has
    // drawn it, read back with the next band set drawing while the writer codes this one.
    // Between steps the writer waits here, and the interface thread serves its events (on the
    // interface thread itself the read-back waits for the GPU).
    const bool inPlace = kit::isMainThread();
    bool usable = true, read = false;
    while (usable && !read) {
        if (!onInterfaceThread([&] {
                MirovaSystem* engine = sameEdit();
                usable = engine != nullptr;
                if (!engine) return;
                if (drawnRow_ != y) draw(*engine, y);
                if (!inPlace && !drawn_->passed()) return;
                target_->readRowsFromGPU(0, rows, into);
                read = true;
                drawnRow_ = -1;
                drawn_.reset();
                if (y + rows < height_) draw(*engine, y + rows);
            }))
            return false;
        if (usable && !read) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return read;
}
