// The session's autosave: stored once the edit settles and never halfway through a stroke,
// a part at a time (each part written and let go before the next is read, the file put in
// place only whole), a failed store said once, its file removed and the edit read again when
// it is tried again, and flush storing what is not stored yet at once. With the engine: the
// file stored a part at a time is the whole-session read's, byte for byte, and the heap never
// holds more of it than a part.
#include "SessionAutosave.h"
#include "SessionFolderMessage.h"
#include "wait.h"

#include "colormodifier.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "gltest.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "sessionfiles.h"
#include "transformgrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A session whose parts are its change number and the part's index, read in three parts of
// different lengths; its files record what reaches them. Writes go through a queue the test
// runs, or at once (inline).
struct FakeSession {
    static constexpr size_t kPartSizes[3] = {1000, 3000, 2000};
    static constexpr size_t kLargestPart = 3000;

    int changes = 0;
    int captures = 0;   // reads finished
    int begun = 0;      // reads begun
    int parts = 0;      // parts of the read under way
    int changesAtBegin = 0;
    std::function<void()> duringRead;   // runs between the first and second part, once
    std::function<void()> duringFinish;   // runs as a file is being put in place, once
    int waitsBeforeEachPart = 0;   // asks answered Wait (the drawing not done) before each part
    int waitsLeft = 0;
    int waitsAnswered = 0;
    std::function<void()> duringWait;   // runs at the first Wait answered, once
    std::vector<int> written;           // the change numbers put in place, in order
    std::vector<uint8_t> stored;        // the bytes of the file last put in place
    int failWith = 0;                   // the errno the store fails with...
    int failAt = 0;                     // ...at this call of its file (append 0, 1, 2; finish 3)
    int openFiles = 0;
    int removedFiles = 0;   // files destroyed unfinished
    bool inlineWrites = false;
    std::vector<std::function<void()>> queued;
    std::vector<int> statuses;
    bool held = false;   // a stroke under way
    size_t mostHeld = 0;   // the autosave's held bytes, looked at on every read and write
    SessionAutosave* autosave = nullptr;

    class File : public SessionAutosave::File {
    public:
        explicit File(FakeSession& session) : session_(session) { ++session_.openFiles; }
        ~File() override
        {
            --session_.openFiles;
            if (!finished_) ++session_.removedFiles;
        }
        int append(const std::vector<uint8_t>& part) override
        {
            session_.look();
            EXPECT_EQ(session_.autosave->heldBytes(), part.capacity()) << "the part being written is all that is held";
            if (session_.failWith && session_.failAt == calls_++) return session_.failWith;
            bytes_.insert(bytes_.end(), part.begin(), part.end());
            return 0;
        }
        int finish(uint64_t) override
        {
            session_.look();
            if (session_.duringFinish) std::exchange(session_.duringFinish, nullptr)();
            if (session_.failWith && session_.failAt == calls_++) return session_.failWith;
            finished_ = true;
            session_.written.push_back(bytes_.empty() ? -1 : bytes_[0]);
            session_.stored = bytes_;
            return 0;
        }

    private:
        FakeSession& session_;
        std::vector<uint8_t> bytes_;
        int calls_ = 0;
        bool finished_ = false;
    };

    // The bytes a whole read of the edit at `change` gives.
    static std::vector<uint8_t> session(int change)
    {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> part(kPartSizes[i], uint8_t(i));
            part[0] = uint8_t(change);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    }

    std::unique_ptr<SessionAutosave> make()
    {
        auto made = std::make_unique<SessionAutosave>([this](bool begin, std::vector<uint8_t>* part, uint64_t* serial) {
            look();
            EXPECT_EQ(autosave->heldBytes(), 0u) << "the part before was let go before this one is read";
            if (waitsLeft > 0) {
                --waitsLeft;
                ++waitsAnswered;
                if (duringWait) std::exchange(duringWait, nullptr)();
                return SessionAutosave::Read::Wait;
            }
            waitsLeft = waitsBeforeEachPart;   // before the next part
            if (begin) {
                ++begun;
                parts = 0;
                changesAtBegin = changes;
            }
            if (++parts == 2 && duringRead) std::exchange(duringRead, nullptr)();
            const int index = parts - 1;
            part->assign(kPartSizes[index], uint8_t(index));
            (*part)[0] = uint8_t(changesAtBegin);
            if (parts < 3) return SessionAutosave::Read::More;
            ++captures;
            *serial = uint64_t(captures);
            return SessionAutosave::Read::Done;
        });
        autosave = made.get();
        made->setOpenFile([this] { return std::make_unique<File>(*this); });
        made->setWorkQueue([this](std::function<void()> work) {
            if (inlineWrites) work();
            else queued.push_back(std::move(work));
        });
        made->setSettled([this] { return !held; });
        made->setStatusHandler([this](int error) { statuses.push_back(error); });
        made->setDelays(20, 40, 200);
        return made;
    }
    void look() { mostHeld = std::max(mostHeld, autosave->heldBytes()); }
    void change()
    {
        ++changes;
        autosave->changed();
    }
    // Runs the writes handed off the interface thread and lets their results come back.
    void runQueued()
    {
        auto work = std::move(queued);
        queued.clear();
        for (auto& w : work) w();
        QTest::qWait(5);
    }
    // Runs the writes, part after part, until the store under way has ended.
    void runStore()
    {
        for (int i = 0; i < 20 && autosave->hasUnstoredChanges(); ++i) {
            if (queued.empty())
                (void)QTest::qWaitFor([&] { return !queued.empty() || !autosave->hasUnstoredChanges(); }, 1000);
            runQueued();
        }
    }
};

} // namespace

TEST(SessionAutosave, StoresOnceTheEditSettlesAndNeverDuringAStroke)
{
    FakeSession session;
    auto autosave = session.make();
    autosave->restart(false);

    // Three quick changes: one read, of the last, written a part at a time.
    for (int i = 0; i < 3; ++i) session.change();
    QTRY_COMPARE(session.queued.size(), 1u);
    EXPECT_EQ(session.begun, 1);
    session.runStore();
    EXPECT_EQ(session.captures, 1);
    EXPECT_EQ(session.written, std::vector<int>{3});
    EXPECT_EQ(session.stored, FakeSession::session(3)) << "the parts in order, whole";
    EXPECT_FALSE(autosave->hasUnstoredChanges());

    // A stroke held down is not read, however long it lasts; it is once it ends.
    session.held = true;
    session.change();
    QTest::qWait(300);
    EXPECT_EQ(session.begun, 1);
    session.held = false;
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runStore();
    EXPECT_EQ(session.written, (std::vector<int>{3, 4}));

    // A change while the session is being read gives that store up (its file goes): the next
    // one reads it.
    session.change();
    session.duringRead = [&] { session.change(); };
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runStore();
    EXPECT_EQ(session.begun, 4) << "the store under the change was given up";
    EXPECT_EQ(session.written.back(), 6) << "the read begun before the last change was not put in place";
    EXPECT_EQ(session.removedFiles, 1);
    EXPECT_EQ(session.openFiles, 0);

    // Changes that keep coming are stored within the longest wait all the same.
    for (int i = 0; i < 30 && session.queued.empty(); ++i) {
        session.change();
        QTest::qWait(15);
    }
    EXPECT_EQ(session.queued.size(), 1u) << "stored while changes kept coming";
    EXPECT_TRUE(session.statuses.empty());
    EXPECT_LE(session.mostHeld, FakeSession::kLargestPart) << "never more than a part held";
}

// A store that fails at any of its file's calls: said once, its file removed, nothing kept;
// tried again by reading the edit again (the edit as it is then) until the disk takes it.
TEST(SessionAutosave, AFailedStoreIsSaidOnceLeavesNoFileAndIsReadAgainWhenTried)
{
    struct Case {
        int error;
        int at;   // append 0, 1, 2, finish 3
    };
    for (const Case c : {Case{ENOSPC, 0}, Case{ENOSPC, 1}, Case{EIO, 2}, Case{EIO, 3}, Case{ENOSPC, 3}}) {
        SCOPED_TRACE(testing::Message() << "errno " << c.error << " at call " << c.at);
        FakeSession session;
        session.inlineWrites = true;
        auto autosave = session.make();
        autosave->restart(false);
        session.failWith = c.error;
        session.failAt = c.at;
        session.change();
        QTRY_COMPARE(session.statuses, std::vector<int>{c.error});
        EXPECT_EQ(autosave->lastError(), c.error);
        EXPECT_TRUE(autosave->hasUnstoredChanges());
        EXPECT_EQ(session.openFiles, 0);
        EXPECT_EQ(session.removedFiles, 1) << "the file of the failed store is removed";
        EXPECT_EQ(autosave->heldBytes(), 0u) << "nothing read is kept";
        EXPECT_TRUE(session.written.empty());

        // Tried again: read again; still failing: not said again.
        const int begun = session.begun;
        QTRY_VERIFY(session.begun > begun);
        QTRY_COMPARE(session.removedFiles, 2);
        EXPECT_EQ(session.statuses, std::vector<int>{c.error});

        // The edit changes meanwhile, and the disk takes it: the newer edit is stored and the
        // recovery said.
        session.change();
        session.failWith = 0;
        QTRY_VERIFY(!autosave->hasUnstoredChanges());
        EXPECT_EQ(session.written, std::vector<int>{2});
        EXPECT_EQ(session.stored, FakeSession::session(2));
        EXPECT_EQ(session.statuses, (std::vector<int>{c.error, 0}));
        EXPECT_EQ(autosave->lastError(), 0);
        EXPECT_EQ(session.openFiles, 0);
        EXPECT_LE(session.mostHeld, FakeSession::kLargestPart);
    }
}

TEST(SessionAutosave, APartThatWouldWaitForTheDrawingIsAskedForAgainWithTheEventsServedMeanwhile)
{
    FakeSession session;
    session.waitsBeforeEachPart = 2;
    session.waitsLeft = 2;
    auto autosave = session.make();
    autosave->restart(false);

    // Each part is read once the asks stop answering Wait: the same bytes, in order.
    session.change();
    session.runStore();
    EXPECT_EQ(session.waitsAnswered, 6);
    EXPECT_EQ(session.written, std::vector<int>{1});
    EXPECT_EQ(session.stored, FakeSession::session(1));
    EXPECT_FALSE(autosave->hasUnstoredChanges());

    // The events are served between the asks: a change that arrives meanwhile gives the
    // store up (nothing of it put in place), and the next one stores the change.
    session.change();
    session.duringWait = [&] { QTimer::singleShot(0, [&] { session.change(); }); };
    session.runStore();
    EXPECT_EQ(session.written, (std::vector<int>{1, 3}));
    EXPECT_EQ(session.stored, FakeSession::session(3));

    // A flush waits in place for what a part waits for, also for a store that was waiting
    // before its first part, and stores the edit whole.
    const int waitedBefore = session.waitsAnswered, begunBefore = session.begun;
    session.waitsLeft = 40;
    session.change();
    QTRY_VERIFY(session.waitsAnswered >= waitedBefore + 3);   // the settled store asks and waits
    EXPECT_EQ(session.begun, begunBefore) << "nothing read yet";
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.waitsAnswered, waitedBefore + 40 + 2 * 2);
    EXPECT_EQ(session.begun, begunBefore + 1);
    EXPECT_EQ(session.written, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(session.stored, FakeSession::session(4));
    EXPECT_FALSE(autosave->hasUnstoredChanges());
}

TEST(SessionAutosave, FlushStoresWhatIsNotStoredAtOnce)
{
    FakeSession session;
    auto autosave = session.make();
    // A new photo: flushed as it is, though nothing changed yet.
    autosave->restart(false);
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written, std::vector<int>{0});
    // Nothing unstored: nothing written.
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written.size(), 1u);
    // A change not yet settled is written by the flush, on this thread, and not again.
    session.change();
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written, (std::vector<int>{0, 1}));
    QTest::qWait(100);
    EXPECT_TRUE(session.queued.empty());
    // A store under way, its part in the writer's queue: the flush writes that part itself,
    // reads and writes the rest, and the store is not made twice.
    session.change();
    QTRY_COMPARE(session.queued.size(), 1u);
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(session.stored, FakeSession::session(2));
    EXPECT_EQ(session.begun, 3);
    session.runQueued();
    QTest::qWait(100);
    EXPECT_TRUE(session.queued.empty());
    EXPECT_EQ(session.written.size(), 3u);
    EXPECT_FALSE(autosave->hasUnstoredChanges());
    // A restored session is stored already.
    autosave->restart(true);
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written.size(), 3u);
    // A flush that fails says so, removes its file and reads the edit again later.
    session.failWith = EROFS;
    session.failAt = 1;
    session.change();
    EXPECT_FALSE(autosave->flush());
    EXPECT_EQ(session.statuses, std::vector<int>{EROFS});
    EXPECT_TRUE(autosave->hasUnstoredChanges());
    EXPECT_EQ(session.openFiles, 0);
    EXPECT_EQ(autosave->heldBytes(), 0u);
    EXPECT_LE(session.mostHeld, FakeSession::kLargestPart);
}

TEST(SessionFolderMessage, SaysWhatFailedInThePersonsWords)
{
    const QString home = QDir::homePath();
    qputenv("LUMETTA_TEMP_DIR", "");
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + "/.local/state"));
    EXPECT_EQ(sessionFolderProblem(ENOSPC), "The disk holding ~/.local/state is full");
    EXPECT_EQ(sessionFolderProblem(EDQUOT), "The disk holding ~/.local/state is full");
    EXPECT_EQ(sessionFolderProblem(EROFS), "~/.local/state/lumetta/session is read-only");
    EXPECT_EQ(sessionFolderProblem(EPERM), "~/.local/state/lumetta/session is not a private folder of yours");
    EXPECT_TRUE(sessionFolderMessage(ENOSPC).contains("Your edit is kept"));
    // A folder of its own, outside the home folder, is named whole.
    qputenv("LUMETTA_TEMP_DIR", "/srv/edits");
    EXPECT_EQ(sessionFolderProblem(ENOSPC), "The disk holding /srv/edits is full");
}

// An edit given up is not stored again: a part the writer has not begun is never written,
// and a store that was putting its file in place is removed once it has.
TEST(SessionAutosave, AGivenUpEditIsRemovedAlsoWhenAStoreOfItFinishesLater)
{
    for (const bool writerAtIt : {false, true}) {
        SCOPED_TRACE(writerAtIt ? "the writer putting the file in place" : "the last part not begun");
        FakeSession session;
        auto autosave = session.make();
        int removals = 0;
        const auto giveUp = [&] { autosave->discard([&] { ++removals; }); };
        session.change();
        // The first two parts written; the last one handed to the writer.
        for (int part = 0; part < 3; ++part) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !session.queued.empty(); }, 2000)) << "part " << part;
            if (part < 2) session.runQueued();
        }
        if (writerAtIt) session.duringFinish = giveUp;
        else giveUp();
        session.runQueued();
        QTest::qWait(20);
        EXPECT_EQ(session.written, writerAtIt ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(removals, writerAtIt ? 2 : 1) << "what it put in place goes";
        session.runQueued();
        EXPECT_EQ(session.openFiles, 0);

        session.change();
        QTest::qWait(300);
        EXPECT_TRUE(session.queued.empty()) << "nothing more is stored";
        EXPECT_TRUE(autosave->flush());
        EXPECT_TRUE(session.queued.empty());
        EXPECT_EQ(session.written.size(), writerAtIt ? 1u : 0u);
    }
}

namespace {

// The engine's session read a part at a time, as the editor's document reads it.
struct EngineSession {
    std::unique_ptr<MirovaSystem::SessionCapture> capture;
    size_t largestPart = 0;
    size_t heapAtBegin = 0;
    size_t heapMost = 0;   // the heap in use above heapAtBegin, at its most

    SessionAutosave::Capture reader()
    {
        return [this](bool begin, std::vector<uint8_t>* part, uint64_t* serial) {
            if (begin) {
                capture = std::make_unique<MirovaSystem::SessionCapture>();
                heapAtBegin = heapInUse();
                heapMost = 0;
            }
            if (!capture || !capture->valid()) return SessionAutosave::Read::Nothing;
            part->clear();
            const bool done = capture->step(part);
            largestPart = std::max(largestPart, part->size());
            look();
            if (!done) return SessionAutosave::Read::More;
            *serial = capture->serial();
            capture.reset();
            return SessionAutosave::Read::Done;
        };
    }
    // The heap's bytes in use, its own mappings (large blocks) included.
    static size_t heapInUse()
    {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
    void look()
    {
        const size_t inUse = heapInUse();
        if (inUse > heapAtBegin) heapMost = std::max(heapMost, inUse - heapAtBegin);
    }
};

// Strokes over several of the edit's masks, the grid moved, a vignette and a look.
void strokeSeveralLayers(MirovaSystem* engine)
{
    Fbo* composite = engine->pipe()->getComposite();
    const float w = float(engine->width()), h = float(engine->height());
    int stroke = 0;
    for (const char* name : {"hd2", "clarity", "col_brightness", "col_lut_whiten", "ld"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        mask->updateBackbuffer();
        for (int dab = 0; dab < 6; ++dab)
            mask->plot(composite, w * (0.2f + 0.1f * dab), h * (0.3f + 0.08f * stroke), w * 0.08f, 0.7f, w, h);
        mask->releaseBackbuffer();
        ++stroke;
    }
    engine->pipe()->grid->moveTo(true, w * 0.5f, h * 0.5f, w * 0.3f, 1.0f, w * 0.05f, 0, w, h);
    engine->pipe()->grid->releaseBackup();
    engine->pipe()->maskedBlur->setDirty();
    engine->pipe()->colorModifier->setDirty();
    engine->pipe()->hd2->setDirty();
    engine->pipe()->layersDirty = true;
    engine->setVignetteAmount(0.6f);
    engine->setMainLut("assets/luts/warm.binlut.bin");
    for (int i = 0; i < 10; ++i) engine->update(0.05f);
}

} // namespace

class SessionAutosaveOfTheEngine : public GLTest {
protected:
    void TearDown() override
    {
        MirovaSystem::destroyInstance();
        std::remove(sessionfiles::storedSessionPath().c_str());
    }
};

TEST_F(SessionAutosaveOfTheEngine, StoresTheWholeReadsBytesHoldingNoMoreThanAPart)
{
    auto photo = loadPortrait(2400, 1800);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    strokeSeveralLayers(engine);

    // The whole-session read and write (the engine's one-buffer path), as the oracle.
    std::vector<uint8_t> whole;
    uint64_t serial = 0;
    ASSERT_TRUE(MirovaSystem::captureInstance(&whole, &serial));
    ASSERT_EQ(sessionfiles::writeStoredSession(whole, serial), 0);
    const std::vector<char> wholeFile = readWholeFile(sessionfiles::storedSessionPath());
    ASSERT_EQ(wholeFile.size(), whole.size());
    std::remove(sessionfiles::storedSessionPath().c_str());

    // The autosave's store: a part at a time into the stored session's own file.
    EngineSession reads;
    SessionAutosave autosave(reads.reader());
    autosave.setDelays(10, 1000);
    std::vector<int> statuses;
    autosave.setStatusHandler([&](int error) { statuses.push_back(error); });
    autosave.restart(false);
    autosave.changed();
    QTRY_VERIFY_WITH_TIMEOUT(!autosave.hasUnstoredChanges(), 60000);
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(sessionfiles::storedSessionPath() + ".partial")));
    const std::vector<char> stored = readWholeFile(sessionfiles::storedSessionPath());
    ASSERT_EQ(stored.size(), wholeFile.size());
    EXPECT_TRUE(stored == wholeFile) << "the file stored a part at a time is the whole read's, byte for byte";
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), whole.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));

    // The heap held no more than a part (and the small change of the engine's own reads),
    // where the whole-session read holds all of it.
    ASSERT_GT(whole.size(), 6 * reads.largestPart) << "a session of many parts";
    RecordProperty("heap_most_bytes", std::to_string(reads.heapMost));
    RecordProperty("largest_part_bytes", std::to_string(reads.largestPart));
    EXPECT_LE(reads.heapMost, reads.largestPart + (reads.largestPart / 8)) << "session " << whole.size()
                                                                           << " bytes, largest part "
                                                                           << reads.largestPart;
    EXPECT_EQ(autosave.heldBytes(), 0u);
}
