// The session's autosave: stored once the edit settles and never halfway through a stroke,
// a failed write said once and kept in memory until it succeeds, and flush storing what is
// not stored yet at once.
#include "SessionAutosave.h"
#include "SessionFolderMessage.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A session whose bytes are its change number, read in three parts; writes go through a
// queue the test runs.
struct FakeSession {
    int changes = 0;
    int captures = 0;   // reads finished
    int parts = 0;      // parts of the read under way
    int changesAtBegin = 0;
    std::function<void()> duringRead;   // runs between the first and second part, once
    std::vector<int> written;    // the change numbers put in place, in order
    int failWith = 0;            // the errno the next writes fail with
    std::vector<std::function<void()>> queued;
    std::vector<int> statuses;
    bool held = false;           // a stroke under way

    std::unique_ptr<SessionAutosave> make()
    {
        auto autosave = std::make_unique<SessionAutosave>(
            [this](bool begin, std::vector<uint8_t>* bytes, uint64_t* serial) {
                if (begin) {
                    parts = 0;
                    changesAtBegin = changes;
                }
                if (++parts == 2 && duringRead) std::exchange(duringRead, nullptr)();
                if (parts < 3) return SessionAutosave::Read::More;
                ++captures;
                *bytes = {uint8_t(changesAtBegin)};
                *serial = uint64_t(captures);
                return SessionAutosave::Read::Done;
            },
            [this](const std::vector<uint8_t>& bytes, uint64_t) {
                if (failWith) return failWith;
                written.push_back(bytes[0]);
                return 0;
            });
        autosave->setWorkQueue([this](std::function<void()> work) { queued.push_back(std::move(work)); });
        autosave->setSettled([this] { return !held; });
        autosave->setStatusHandler([this](int error) { statuses.push_back(error); });
        autosave->setDelays(20, 40, 200);
        return autosave;
    }
    void change(SessionAutosave& autosave)
    {
        ++changes;
        autosave.changed();
    }
    // Runs the writes handed off the interface thread and lets their results come back.
    void runQueued()
    {
        auto work = std::move(queued);
        queued.clear();
        for (auto& w : work) w();
        QTest::qWait(5);
    }
};

} // namespace

TEST(SessionAutosave, StoresOnceTheEditSettlesAndNeverDuringAStroke)
{
    FakeSession session;
    auto autosave = session.make();
    autosave->restart(false);

    // Three quick changes: one read, of the last.
    for (int i = 0; i < 3; ++i) session.change(*autosave);
    QTRY_COMPARE(session.queued.size(), 1u);
    EXPECT_EQ(session.captures, 1);
    session.runQueued();
    EXPECT_EQ(session.written, std::vector<int>{3});
    EXPECT_FALSE(autosave->hasUnstoredChanges());

    // A stroke held down is not read, however long it lasts; it is once it ends.
    session.held = true;
    session.change(*autosave);
    QTest::qWait(300);
    EXPECT_EQ(session.captures, 1);
    session.held = false;
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runQueued();
    EXPECT_EQ(session.written, (std::vector<int>{3, 4}));

    // A change while the session is being read drops that read: the next one reads it.
    session.change(*autosave);
    session.duringRead = [&] { session.change(*autosave); };
    QTRY_COMPARE(session.queued.size(), 1u);
    EXPECT_EQ(session.captures, 3) << "the read under the change was dropped";
    session.runQueued();
    EXPECT_EQ(session.written.back(), 6) << "the read begun before the last change was not written";

    // Changes that keep coming are stored within the longest wait all the same.
    for (int i = 0; i < 30 && session.queued.empty(); ++i) {
        session.change(*autosave);
        QTest::qWait(15);
    }
    EXPECT_EQ(session.queued.size(), 1u) << "stored while changes kept coming";
    EXPECT_TRUE(session.statuses.empty());
}

TEST(SessionAutosave, AFailedWriteIsSaidOnceKeptAndWrittenWhenItCan)
{
    FakeSession session;
    auto autosave = session.make();
    autosave->restart(false);
    session.failWith = ENOSPC;
    session.change(*autosave);
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runQueued();
    EXPECT_EQ(session.statuses, std::vector<int>{ENOSPC});
    EXPECT_EQ(autosave->lastError(), ENOSPC);
    EXPECT_TRUE(autosave->hasUnstoredChanges());

    // Tried again with what was read, without reading again; still full: not said again.
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runQueued();
    EXPECT_EQ(session.captures, 1);
    EXPECT_EQ(session.statuses, std::vector<int>{ENOSPC});

    // Room again: the kept session is written and the recovery said.
    session.failWith = 0;
    QTRY_COMPARE(session.queued.size(), 1u);
    session.runQueued();
    EXPECT_EQ(session.captures, 1);
    EXPECT_EQ(session.written, std::vector<int>{1});
    EXPECT_EQ(session.statuses, (std::vector<int>{ENOSPC, 0}));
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
    session.change(*autosave);
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written, (std::vector<int>{0, 1}));
    QTest::qWait(100);
    EXPECT_TRUE(session.queued.empty());
    // A restored session is stored already.
    autosave->restart(true);
    EXPECT_TRUE(autosave->flush());
    EXPECT_EQ(session.written.size(), 2u);
    // A flush that fails says so and keeps the session for later.
    session.failWith = EROFS;
    session.change(*autosave);
    EXPECT_FALSE(autosave->flush());
    EXPECT_EQ(session.statuses, std::vector<int>{EROFS});
    EXPECT_TRUE(autosave->hasUnstoredChanges());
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

// An edit given up is not stored again, and a write of it that was under way is removed once
// it has put the file in place.
TEST(SessionAutosave, AGivenUpEditIsRemovedAlsoWhenAWriteOfItFinishesLater)
{
    FakeSession session;
    auto autosave = session.make();
    int removals = 0;
    session.change(*autosave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.queued.empty(); }, 2000)) << "a write handed off";
    autosave->discard([&] { ++removals; });
    EXPECT_EQ(removals, 1);
    session.runQueued();   // the write under way ends after the edit was given up
    EXPECT_EQ(session.written, std::vector<int>{1});
    EXPECT_EQ(removals, 2) << "what it put in place goes";
    session.change(*autosave);
    QTest::qWait(300);
    EXPECT_TRUE(session.queued.empty()) << "nothing more is stored";
    EXPECT_TRUE(autosave->flush());
    EXPECT_TRUE(session.queued.empty());
    EXPECT_EQ(session.written, std::vector<int>{1});
}
