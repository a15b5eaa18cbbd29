#include "SessionAutosave.h"

#include "kit/Dispatch.h"
#include "sessionfiles.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The stored session's own file.
class StoredSessionFile : public SessionAutosave::File {
public:
    int append(const std::vector<uint8_t>& part) override { return file_.append(part.data(), part.size()); }
    int finish(uint64_t serial) override { return file_.finish(serial); }

private:
    sessionfiles::StoredSessionFile file_;
};

} // namespace

// The writer's jobs run one at a time, in the order they were posted, on the work queue; a
// flush runs what is left on its own thread instead of waiting for the pool to get to it.
class SessionAutosave::Writer : public std::enable_shared_from_this<Writer> {
public:
    void post(std::function<void()> job, const WorkQueue& queue)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        std::shared_ptr<Writer> self = shared_from_this();
        auto run = [self] { self->run(false); };
        if (queue) queue(std::move(run));
        else kit::dispatchBackground(kit::QueuePriority::Background, std::move(run));
    }
    // Waits for the job running elsewhere, then runs the rest here.
    void drain() { run(true); }

private:
    void run(bool wait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) idle_.wait(lock, [this] { return !running_; });
        else if (running_) return;   // the one running takes this job too
        running_ = true;
        while (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;   // what it held goes outside the lock
            lock.lock();
        }
        running_ = false;
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

// One store: the interface thread hands it a part, the writer writes it and lets it go, and
// only then is the next part read. The writer's turn and the interface thread's never overlap
// (the part is handed before the job is posted, and looked at again once the job is done),
// except giveUp, which the writer may see late.
class SessionAutosave::Pass {
public:
    Pass(OpenFile open, std::shared_ptr<std::atomic<size_t>> held) : open_(std::move(open)), held_(std::move(held)) {}
    ~Pass() { release(); }

    void hand(std::vector<uint8_t> part, bool last, uint64_t serial)
    {
        release();
        part_ = std::move(part);
        *held_ += part_.capacity();
        begun_ = true;
        last_ = last;
        serial_ = serial;
    }
    // Writes the part handed over and lets it go; after the last one the file is put in place.
    // A file that failed or was given up goes at once.
    void write()
    {
        if (givenUp_ || error_ || finished_) {
            release();
            close();
            return;
        }
        if (!file_) file_ = open_ ? open_() : std::make_unique<StoredSessionFile>();
        int error = file_ ? file_->append(part_) : EIO;
        release();
        if (!error && last_) error = file_->finish(serial_);
        if (error || last_) file_.reset();
        error_ = error;
        finished_ = last_ && !error;
    }
    void giveUp() { givenUp_ = true; }
    // Whether a part was handed over (a read waiting for the drawing has none yet).
    bool begun() const { return begun_; }
    void close() { file_.reset(); }
    int error() const { return error_; }
    bool finished() const { return finished_; }

private:
    void release()
    {
        *held_ -= part_.capacity();
        std::vector<uint8_t>().swap(part_);
    }

    OpenFile open_;
    std::shared_ptr<std::atomic<size_t>> held_;
    std::unique_ptr<File> file_;
    std::vector<uint8_t> part_;
    bool begun_ = false;
    bool last_ = false;
    uint64_t serial_ = 0;
    int error_ = 0;
    bool finished_ = false;
    std::atomic<bool> givenUp_{false};
};

SessionAutosave::SessionAutosave(Capture capture, QObject* parent)
    : QObject(parent), capture_(std::move(capture)), writer_(std::make_shared<Writer>()),
      held_(std::make_shared<std::atomic<size_t>>(0))
{
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    settleInterval_ = kSettleMs;
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&settleTimer_, &QTimer::timeout, this, &SessionAutosave::storeWhenSettled);
    connect(&retryTimer_, &QTimer::timeout, this, &SessionAutosave::retry);
}

SessionAutosave::~SessionAutosave()
{
    // The store under way goes with its file now: the next editor's store opens the same new file.
    dropPass();
    writer_->drain();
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
    dropPass();
    settleTimer_.stop();
    retryTimer_.stop();
    dirty_ = !stored;
    dirtySince_.invalidate();
}

void SessionAutosave::storeWhenSettled()
{
    if (!dirty_ || discarded_) return;
    // A stroke under way, or a store still going: looked at again a moment later.
    if (pass_ || (settled_ && !settled_())) {
        settleTimer_.start(settleInterval_);
        return;
    }
    // What changes from here on is read by the next store.
    dirty_ = false;
    dirtySince_.invalidate();
    pass_ = std::make_shared<Pass>(openFile_, held_);
    readPart(true);
}

void SessionAutosave::readPart(bool begin)
{
    std::vector<uint8_t> part;
    uint64_t serial = 0;
    const Read read = capture_ ? capture_(begin, &part, &serial) : Read::Nothing;
    if (read == Read::Nothing) {
        dropPass();
        return;
    }
    if (read == Read::Wait) {
        // Asked again a moment later, the events served meanwhile.
        QPointer<SessionAutosave> self(this);
        std::shared_ptr<Pass> pass = pass_;
        QTimer::singleShot(kWaitMs, Qt::PreciseTimer, this, [self, pass, begin] {
            if (self && pass == self->pass_ && !self->giveUpIfChanged()) self->readPart(begin);
        });
        return;
    }
    pass_->hand(std::move(part), read == Read::Done, serial);
    QPointer<SessionAutosave> self(this);
    std::shared_ptr<Pass> pass = pass_;
    writer_->post(
        [self, pass] {
            pass->write();
            kit::dispatchMain([self, pass] {
                if (self) self->partWritten(pass);
            });
        },
        workQueue_);
}

void SessionAutosave::partWritten(const std::shared_ptr<Pass>& pass)
{
    if (pass != pass_) {
        // A store given up (or ended by a flush): one of the given-up edit that was put in
        // place after all goes too.
        if (discarded_ && pass->finished()) discarded_();
        return;
    }
    if (pass->error()) {
        pass_.reset();
        failed(pass->error());
        return;
    }
    if (pass->finished()) {
        pass_.reset();
        report(0);
        if (dirty_ && !settleTimer_.isActive()) settleTimer_.start(settleInterval_);
        return;
    }
    if (giveUpIfChanged()) return;
    readPart(false);
}

bool SessionAutosave::giveUpIfChanged()
{
    if (!dirty_ && !(settled_ && !settled_())) return false;
    dropPass();
    dirty_ = true;
    if (!settleTimer_.isActive()) settleTimer_.start(settleInterval_);
    return true;
}

void SessionAutosave::dropPass()
{
    if (!pass_) return;
    pass_->giveUp();
    writer_->post([pass = std::move(pass_)] { pass->close(); }, workQueue_);
    pass_.reset();
}

void SessionAutosave::failed(int error)
{
    // Nothing is kept: the edit is read again when the store is tried again.
    dirty_ = true;
    retryTimer_.start();
    report(error);
}

void SessionAutosave::report(int error)
{
    const int before = lastError_;
    lastError_ = error;
    if (before != error && statusHandler_) statusHandler_(error);
}

void SessionAutosave::retry()
{
    // A store under way starts the timer again if it fails too.
    if (pass_) return;
    storeWhenSettled();
}

void SessionAutosave::discard(std::function<void()> removeStored)
{
    settleTimer_.stop();
    retryTimer_.stop();
    dirty_ = false;
    dirtySince_.invalidate();
    dropPass();
    discarded_ = std::move(removeStored);
    if (discarded_) discarded_();
}

bool SessionAutosave::flush()
{
    if (discarded_) return true;
    settleTimer_.stop();
    retryTimer_.stop();
    // The part the writer has is written here and now, whatever the pool is doing; the store
    // under way is then finished on this thread (its callback, still to come, finds it gone).
    writer_->drain();
    std::shared_ptr<Pass> pass = std::move(pass_);
    pass_.reset();
    if (pass && pass->finished()) {
        report(0);
        pass.reset();
    }
    // A store that had read nothing yet (it waited for the drawing) is read here, whole.
    if (pass && !pass->begun()) dirty_ = true;
    if (pass && (dirty_ || pass->error())) {
        // Of an edit that changed since, or failed, or not read yet: read again whole.
        pass->close();
        pass.reset();
    }
    bool begin = false;
    if (!pass) {
        if (!dirty_) return lastError_ == 0;
        pass = std::make_shared<Pass>(openFile_, held_);
        begin = true;
    }
    dirty_ = false;
    dirtySince_.invalidate();
    for (;;) {
        std::vector<uint8_t> part;
        uint64_t serial = 0;
        const Read read = capture_ ? capture_(begin, &part, &serial) : Read::Nothing;
        if (read == Read::Wait) {
            // Nothing else may go on meanwhile: the drawing is waited for here.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        begin = false;
        if (read == Read::Nothing) {
            pass->close();
            return lastError_ == 0;
        }
        pass->hand(std::move(part), read == Read::Done, serial);
        pass->write();
        if (pass->error()) {
            failed(pass->error());
            return false;
        }
        if (pass->finished()) {
            report(0);
            return true;
        }
    }
}
