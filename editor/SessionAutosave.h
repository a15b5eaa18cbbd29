#pragma once
// Keeps the stored session current while a photo is edited. Told that something changed,
// it stores the session once the edit has settled: no further change for a moment (or,
// while changes keep coming, a few seconds after the first) and nothing held down, so a
// stroke is stored between strokes, never halfway.
//
// A store never holds the whole session in memory. The session is read a part at a time on
// the interface thread (its layers live on the GPU); each part is handed to the writer, which
// appends it to a new file off that thread and lets it go, and only then is the next part
// read. The new file is renamed over the stored one once it is whole and synced, so a kill at
// any moment leaves the last stored session whole and loses at most the changes since it. A
// change (or a touch) while a store is under way gives that store up; the next one reads the
// changed edit.
//
// A store that fails (a full disk, an I/O error) leaves no file of its own behind and keeps
// nothing in memory: the edit is still on the GPU, and it is read again and stored anew every
// little while (the edit as it is then) until a store succeeds. The status handler hears of
// the failure (an errno) and of the recovery (0), once each. flush() stores what is not stored
// yet at once and waits for it: quitting calls it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SessionAutosave : public QObject {
    Q_OBJECT
public:
    // Reads the next part of the session on the interface thread into *part (begin: the first
    // part of a new read): More (call again once this part is written), Done (the last part;
    // the serial filled), Nothing to store, or Wait: nothing read, because reading now would
    // wait for drawing under way (call again a moment later, with the same begin).
    enum class Read { More, Done, Nothing, Wait };
    using Capture = std::function<Read(bool begin, std::vector<uint8_t>* part, uint64_t* serial)>;
    // The new file of one store, written off the interface thread one call at a time: each
    // call answers 0 or the errno that stopped the store. finish puts the file in place as the
    // stored session; destroyed unfinished, the file goes.
    class File {
    public:
        virtual ~File() = default;
        virtual int append(const std::vector<uint8_t>& part) = 0;
        virtual int finish(uint64_t serial) = 0;
    };
    using OpenFile = std::function<std::unique_ptr<File>()>;
    using WorkQueue = std::function<void(std::function<void()> work)>;
    using StatusHandler = std::function<void(int error)>;

    static constexpr int kSettleMs = 500;
    static constexpr int kMaxWaitMs = 3000;
    static constexpr int kRetryMs = 10000;
    static constexpr int kWaitMs = 2;   // between asks for a part that would wait

    explicit SessionAutosave(Capture capture, QObject* parent = nullptr);
    ~SessionAutosave() override;

    // Something changed in the edit: it is stored once it settles.
    void changed();
    // A new photo (nothing of it stored yet; flush stores it, the timer waits for a change)
    // or a restored session (stored as it is).
    void restart(bool stored);
    // Stores now whatever is not stored, waiting for it; true when the stored session is
    // the edit as it is.
    bool flush();
    // The edit is given up (the person said so): nothing more of it is stored, and
    // removeStored runs now and again when a store still under way has put it in place.
    void discard(std::function<void()> removeStored);

    // While this answers false (a stroke under way) the store waits.
    void setSettled(std::function<bool()> settled) { settled_ = std::move(settled); }
    void setStatusHandler(StatusHandler handler) { statusHandler_ = std::move(handler); }
    // Where the parts go: the stored session's file (sessionfiles) unless set.
    void setOpenFile(OpenFile open) { openFile_ = std::move(open); }
    // Where writes run: the shared background pool unless set.
    void setWorkQueue(WorkQueue queue) { workQueue_ = std::move(queue); }
    void setDelays(int settleMs, int retryMs, int maxWaitMs = kMaxWaitMs);
    int retryInterval() const { return retryTimer_.interval(); }

    // Changes not yet on disk (to be stored, being stored, or not stored after a failure).
    bool hasUnstoredChanges() const { return dirty_ || pass_ != nullptr; }
    // The bytes of the session read and not yet written and let go: at most one part.
    size_t heldBytes() const { return *held_; }
    // The errno of the last failed store; 0 once one succeeds.
    int lastError() const { return lastError_; }

private:
    class Pass;     // one store: its file and the part handed to the writer
    class Writer;   // the writer's jobs, one at a time and in order

    void storeWhenSettled();
    void readPart(bool begin);
    void partWritten(const std::shared_ptr<Pass>& pass);
    // Gives the store under way up when the edit changed or was touched since it began (the
    // change brings the next one); true when it did.
    bool giveUpIfChanged();
    // Gives up the store under way; its file goes, off this thread.
    void dropPass();
    void failed(int error);
    void report(int error);
    void retry();

    Capture capture_;
    OpenFile openFile_;
    WorkQueue workQueue_;
    StatusHandler statusHandler_;
    std::function<bool()> settled_;
    QTimer settleTimer_;
    QElapsedTimer dirtySince_;   // since the first change not yet read
    int settleInterval_ = kSettleMs;
    int maxWaitMs_ = kMaxWaitMs;
    QTimer retryTimer_;
    std::function<void()> discarded_;   // set once the edit is given up: removes what is stored
    bool dirty_ = false;                // the edit as it is not read by a store (changed, or a store failed)
    std::shared_ptr<Pass> pass_;        // the store under way
    std::shared_ptr<Writer> writer_;
    std::shared_ptr<std::atomic<size_t>> held_;
    int lastError_ = 0;
};
