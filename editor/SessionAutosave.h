#pragma once
// Keeps the stored session current while a photo is edited. Told that something changed,
// it stores the session once the edit has settled: no further change for a moment (or,
// while changes keep coming, a few seconds after the first) and nothing held down, so a
// stroke is stored between strokes, never halfway. The session is read on the interface thread (its layers live on the
// GPU) and written off it, as a new file renamed over the old one, so a kill at any moment
// leaves the last stored session whole and loses at most the changes since it.
//
// A write that fails keeps the read session in memory and is tried again every little
// while until it succeeds; the status handler hears of the failure (an errno) and of the
// recovery (0), once each. flush() stores what is not stored yet at once and waits for it:
// quitting calls it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SessionAutosave : public QObject {
    Q_OBJECT
public:
    // Reads the session on the interface thread a part at a time (begin: the first part of a
    // new read): More (call again), Done (bytes and serial filled) or Nothing to store.
    enum class Read { More, Done, Nothing };
    using Capture = std::function<Read(bool begin, std::vector<uint8_t>* bytes, uint64_t* serial)>;
    // Writes a read session (any thread): 0, or the errno that stopped it.
    using Write = std::function<int(const std::vector<uint8_t>& bytes, uint64_t serial)>;
    using WorkQueue = std::function<void(std::function<void()> work)>;
    using StatusHandler = std::function<void(int error)>;

    static constexpr int kSettleMs = 500;
    static constexpr int kMaxWaitMs = 3000;
    static constexpr int kRetryMs = 10000;

    SessionAutosave(Capture capture, Write write, QObject* parent = nullptr);

    // Something changed in the edit: it is stored once it settles.
    void changed();
    // A new photo (nothing of it stored yet; flush stores it, the timer waits for a change)
    // or a restored session (stored as it is).
    void restart(bool stored);
    // Stores now whatever is not stored, waiting for it; true when the stored session is
    // the edit as it is.
    bool flush();
    // The edit is given up (the person said so): nothing more of it is stored, and
    // removeStored runs now and again when a write still under way has put it in place.
    void discard(std::function<void()> removeStored);

    // While this answers false (a stroke under way) the store waits.
    void setSettled(std::function<bool()> settled) { settled_ = std::move(settled); }
    void setStatusHandler(StatusHandler handler) { statusHandler_ = std::move(handler); }
    // Where writes run: the shared background pool unless set.
    void setWorkQueue(WorkQueue queue) { workQueue_ = std::move(queue); }
    void setDelays(int settleMs, int retryMs, int maxWaitMs = kMaxWaitMs);
    int retryInterval() const { return retryTimer_.interval(); }

    // Changes not yet on disk (to be read, being read or written, or kept after a failure).
    bool hasUnstoredChanges() const { return dirty_ || reading_ || writing_ || kept_ != nullptr; }
    // The errno of the last failed write; 0 once one succeeds.
    int lastError() const { return lastError_; }

private:
    void storeWhenSettled();
    void readStep();
    void retry();
    void startWrite(std::shared_ptr<const std::vector<uint8_t>> bytes, uint64_t serial);
    void writeFinished(int error, std::shared_ptr<const std::vector<uint8_t>> bytes, uint64_t serial);
    // Reads the whole session at once (flush).
    std::shared_ptr<const std::vector<uint8_t>> captureNow(uint64_t* serial);

    Capture capture_;
    Write write_;
    WorkQueue workQueue_;
    StatusHandler statusHandler_;
    std::function<bool()> settled_;
    QTimer settleTimer_;
    QElapsedTimer dirtySince_;   // since the first change not yet read
    int settleInterval_ = kSettleMs;
    int maxWaitMs_ = kMaxWaitMs;
    QTimer retryTimer_;
    std::function<void()> discarded_;   // set once the edit is given up: removes what is stored
    bool dirty_ = false;     // changed since the last read
    bool reading_ = false;   // a read in parts is under way
    std::shared_ptr<std::vector<uint8_t>> readBytes_;
    bool writing_ = false;   // a write is under way off the interface thread
    std::shared_ptr<const std::vector<uint8_t>> kept_;   // read, but its write failed
    uint64_t keptSerial_ = 0;
    int lastError_ = 0;
};
