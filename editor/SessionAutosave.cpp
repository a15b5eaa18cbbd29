#include "SessionAutosave.h"

#include "kit/Dispatch.h"

#include <QPointer>

#include <algorithm>

SessionAutosave::SessionAutosave(Capture capture, Write write, QObject* parent)
    : QObject(parent), capture_(std::move(capture)), write_(std::move(write))
{
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    settleInterval_ = kSettleMs;
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&settleTimer_, &QTimer::timeout, this, &SessionAutosave::storeWhenSettled);
    connect(&retryTimer_, &QTimer::timeout, this, &SessionAutosave::retry);
}

void SessionAutosave::setDelays(int settleMs, int retryMs, int maxWaitMs)
{
    settleTimer_.setInterval(settleMs);
    settleInterval_ = settleMs;
    retryTimer_.setInterval(retryMs);
    maxWaitMs_ = maxWaitMs;
}

void SessionAutosave::changed()
{
    if (discarded_) return;
    if (!dirty_ || !dirtySince_.isValid()) dirtySince_.start();
    dirty_ = true;
    // Each change puts the store back until the edit rests, but not past the longest wait.
    const qint64 left = std::max<qint64>(0, maxWaitMs_ - dirtySince_.elapsed());
    settleTimer_.start(int(std::min<qint64>(settleInterval_, left)));
}

void SessionAutosave::restart(bool stored)
{
    reading_ = false;
    settleTimer_.stop();
    retryTimer_.stop();
    kept_.reset();
    dirty_ = !stored;
    dirtySince_.invalidate();
}

void SessionAutosave::storeWhenSettled()
{
    if (!dirty_ || reading_) return;
    // A stroke under way, or a write still going: looked at again a moment later.
    if (writing_ || (settled_ && !settled_())) {
        settleTimer_.start(settleInterval_);
        return;
    }
    // What changes from here on is read by the next read.
    dirty_ = false;
    dirtySince_.invalidate();
    reading_ = true;
    readBytes_ = std::make_shared<std::vector<uint8_t>>();
    uint64_t serial = 0;
    const Read first = capture_ ? capture_(true, readBytes_.get(), &serial) : Read::Nothing;
    if (first == Read::More) {
        QTimer::singleShot(0, this, &SessionAutosave::readStep);
        return;
    }
    reading_ = false;
    if (first == Read::Done) {
        kept_.reset();
        startWrite(std::move(readBytes_), serial);
    }
}

void SessionAutosave::readStep()
{
    if (!reading_) return;
    // Changed or touched meanwhile: this read is dropped; the change brings the next.
    if (dirty_ || (settled_ && !settled_())) {
        reading_ = false;
        readBytes_.reset();
        dirty_ = true;
        if (!settleTimer_.isActive()) settleTimer_.start(settleInterval_);
        return;
    }
    uint64_t serial = 0;
    const Read read = capture_(false, readBytes_.get(), &serial);
    if (read == Read::More) {
        QTimer::singleShot(0, this, &SessionAutosave::readStep);
        return;
    }
    reading_ = false;
    if (read == Read::Done) {
        kept_.reset();
        startWrite(std::move(readBytes_), serial);
    }
}

std::shared_ptr<const std::vector<uint8_t>> SessionAutosave::captureNow(uint64_t* serial)
{
    reading_ = false;
    dirty_ = false;
    dirtySince_.invalidate();
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!capture_) return nullptr;
    Read read = capture_(true, bytes.get(), serial);
    while (read == Read::More) read = capture_(false, bytes.get(), serial);
    if (read != Read::Done) return nullptr;
    // What is read now replaces what a failed write kept.
    kept_.reset();
    return bytes;
}

void SessionAutosave::startWrite(std::shared_ptr<const std::vector<uint8_t>> bytes, uint64_t serial)
{
    writing_ = true;
    QPointer<SessionAutosave> self(this);
    Write write = write_;
    auto work = [self, write, bytes, serial] {
        const int error = write(*bytes, serial);
        kit::dispatchMain([self, error, bytes, serial] {
            if (self) self->writeFinished(error, bytes, serial);
        });
    };
    if (workQueue_) workQueue_(std::move(work));
    else kit::dispatchBackground(kit::QueuePriority::Background, std::move(work));
}

void SessionAutosave::discard(std::function<void()> removeStored)
{
    settleTimer_.stop();
    retryTimer_.stop();
    dirty_ = false;
    reading_ = false;
    dirtySince_.invalidate();
    kept_.reset();
    discarded_ = std::move(removeStored);
    if (discarded_) discarded_();
}

void SessionAutosave::writeFinished(int error, std::shared_ptr<const std::vector<uint8_t>> bytes, uint64_t serial)
{
    writing_ = false;
    if (discarded_) {
        // A write of the given-up edit that was under way: it goes too.
        discarded_();
        return;
    }
    if (error) {
        // Kept in memory (unless something newer was read meanwhile) and tried again.
        if (!dirty_ && (!kept_ || keptSerial_ < serial)) {
            kept_ = std::move(bytes);
            keptSerial_ = serial;
        }
        retryTimer_.start();
    } else if (keptSerial_ <= serial) {
        kept_.reset();
    }
    const int before = lastError_;
    lastError_ = error;
    if (before != error && statusHandler_) statusHandler_(error);
    if (dirty_ && !settleTimer_.isActive()) settleTimer_.start(settleInterval_);
}

void SessionAutosave::retry()
{
    if (writing_ || reading_) return;
    if (dirty_) {
        storeWhenSettled();
    } else if (kept_) {
        std::shared_ptr<const std::vector<uint8_t>> bytes = kept_;
        startWrite(std::move(bytes), keptSerial_);
    }
}

bool SessionAutosave::flush()
{
    if (discarded_) return true;
    settleTimer_.stop();
    retryTimer_.stop();
    uint64_t serial = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // A read in parts under way is read again whole.
    if (reading_) dirty_ = true;
    if (dirty_) bytes = captureNow(&serial);
    else if (kept_) bytes = kept_, serial = keptSerial_;
    // A write still under way off the thread is older: the writer takes one at a time and
    // never puts an older session over a newer one.
    if (!bytes) return !writing_ && lastError_ == 0;
    const int error = write_(*bytes, serial);
    const int before = lastError_;
    lastError_ = error;
    if (error) {
        kept_ = bytes;
        keptSerial_ = serial;
        retryTimer_.start();
    } else {
        kept_.reset();
    }
    if (before != error && statusHandler_) statusHandler_(error);
    return error == 0;
}
