// The session folder on a disk that is full or read-only: the editor says so in the
// person's words as soon as it cannot write there, keeps the edit (and the unedited photo)
// in memory, writes them once the disk takes them, and never moves them to a folder of its
// own elsewhere. On the real window, with a small disk of its own (tmpfs, mounted as root)
// holding ~/.local/state; the messages are photographed to test-output/desktop.
#include "desktop_window.h"
#include "wait.h"

#include "KSDialog.h"
#include "SessionAutosave.h"
#include "quadrant_photo.h"
#include "sessionfiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

namespace {

std::set<QString> foldersElsewhere()
{
    const QStringList made = QDir(QDir::tempPath()).entryList({QString("lumetta-%1-*").arg(::getuid())}, QDir::Dirs);
    return std::set<QString>(made.begin(), made.end());
}

class SessionStorage : public DesktopWindow {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "a disk of its own is mounted as root only";
        ASSERT_TRUE(home.isValid());
        // The person's layout: the session in ~/.local/state/lumetta/session.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(".local/state")));
        qunsetenv("LUMETTA_TEMP_DIR");
        folder = home.filePath(".local/state");
        ASSERT_TRUE(QDir().mkpath(folder));
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            GTEST_SKIP() << "a disk cannot be mounted here: " << std::strerror(errno);
        mounted = true;
        before = foldersElsewhere();
        DesktopWindow::SetUp();
    }

    void TearDown() override
    {
        DesktopWindow::TearDown();
        if (mounted) ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }

    void remount(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        // Writable again, the disk has room for the photo (1.9 MB) and its edit.
        const char* size = readOnly ? "size=1m" : "size=32m";
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, flags, size), 0)
            << std::strerror(errno);
    }

    // The editor on a photo larger than the disk's room (its unedited pixels are 1.9 MB),
    // stored again soon after a failure.
    EditorViewController* openLargePhoto()
    {
        return openEditor([](EditorViewController& editor) {
            editor.setSelectedImage(quadrantPhoto(800, 600));
            editor.sessionAutosave()->setDelays(100, 400);
        });
    }

    QString sessionFile(const char* name) const { return folder + "/lumetta/session/" + name; }

    QTemporaryDir home;
    QString folder;
    bool mounted = false;
    std::set<QString> before;
};

} // namespace

TEST_F(SessionStorage, AFullDiskIsSaidTheEditKeptAndStoredOnceThereIsRoom)
{
    // Taken by something else: a few kilobytes left.
    {
        std::ofstream filler(QFile::encodeName(folder + "/filler").toStdString(), std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), block.size())) {}
    }
    EditorViewController* editor = openLargePhoto();
    // The unedited photo could not be written: said at once, in the person's words.
    QTRY_VERIFY_WITH_TIMEOUT(editor->storageNotice() != nullptr, 10000);
    EXPECT_EQ(editor->storageNotice()->textView()->text(),
              "The disk holding ~/.local/state is full.\nYour edit is kept while Lumetta is open and is stored "
              "as soon as it can be.");
    screenshot("session_disk_full.png");

    // An edit meanwhile: kept, and said no second time.
    editor->storageNotice()->onAction();
    chooseTool("Smooth");
    strokeCheek();
    QTest::qWait(1500);
    EXPECT_EQ(editor->storageNotice(), nullptr) << "said once";
    EXPECT_TRUE(editor->sessionAutosave()->hasUnstoredChanges());
    EXPECT_FALSE(sessionfiles::hasStoredEdit());

    // Room again (the filler gone, the disk grown): the photo and the edit are written
    // without anything asked.
    QFile::remove(folder + "/filler");
    remount(false);
    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->sessionAutosave()->hasUnstoredChanges(), 10000);
    EXPECT_TRUE(sessionfiles::hasStoredEdit());
    EXPECT_EQ(QFileInfo(sessionFile("original.bin")).size(), 800 * 600 * 4);
    EXPECT_EQ(foldersElsewhere(), before) << "no folder of its own elsewhere";
}

TEST_F(SessionStorage, AReadOnlyDiskIsSaidAndNoFolderElsewhereIsTaken)
{
    remount(true);
    EditorViewController* editor = openLargePhoto();
    QTRY_VERIFY_WITH_TIMEOUT(editor->storageNotice() != nullptr, 10000);
    EXPECT_EQ(editor->storageNotice()->textView()->text(),
              "~/.local/state/lumetta/session is read-only.\nYour edit is kept while Lumetta is open and is stored "
              "as soon as it can be.");
    screenshot("session_read_only.png");
    EXPECT_EQ(foldersElsewhere(), before) << "no folder of its own elsewhere";

    // An edit meanwhile (the notice answered: it lies over the photo).
    editor->storageNotice()->onAction();
    chooseTool("Smooth");
    strokeCheek();
    QTest::qWait(1000);
    EXPECT_TRUE(editor->sessionAutosave()->hasUnstoredChanges());
    // Writable again: the folder is made, and the photo and the edit written into it.
    remount(false);
    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->sessionAutosave()->hasUnstoredChanges(), 10000);
    EXPECT_TRUE(sessionfiles::hasStoredEdit());
    EXPECT_EQ(QString::fromStdString(sessionfiles::storedSessionPath()), sessionFile("rawstored.bin"));
    // The notice goes once all is stored.
    QTRY_COMPARE(editor->storageNotice(), nullptr);
}
