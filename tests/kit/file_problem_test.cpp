// Why a write failed, in a person's words, and the part files a killed writer leaves: the
// next start removes its own (by their names, when no writer holds them), never a person's
// file, a link, or a file another running copy still writes.
#include "kit/FileProblem.h"
#include "kit/PartFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The home folder is the temporary one while a test runs: folders are named from there.
class FileProblems : public ::testing::Test {
protected:
    // HOME points at the test's temporary folder, so writeProblem names folders relative to it;
    // the real value is kept so it can be restored.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
    }
    // Restores HOME and clears any injected write fault, so a fault set in one test does not reach
    // the next.
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        kit::failWritesUnder(QString(), 0);
    }
    QString at(const QString& relative) const { return QDir(home.path()).filePath(relative); }
    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }

    QTemporaryDir home;
    QByteArray savedHome;
};

} // namespace

TEST_F(FileProblems, EachCauseIsSaidInThePersonsWordsWithTheFolderAsTheyKnowIt)
{
    struct Case {
        const char* folder;
        int error;
        const char* said;
    };
    // Folders under home are named relative to it, and a hidden one gets a leading ~/. EROFS and
    // EACCES read alike, and so do ENOSPC and EDQUOT.
    const Case cases[] = {
        {"Pictures/Lumetta", EROFS, "Pictures/Lumetta is read-only"},
        {"Pictures/Lumetta", EACCES, "Pictures/Lumetta is read-only"},
        {"Pictures/Lumetta", ENOSPC, "The disk holding Pictures/Lumetta is full"},
        {"Pictures/Lumetta", EDQUOT, "The disk holding Pictures/Lumetta is full"},
        {".local/share/lumetta/Documents", ENOSPC, "The disk holding ~/.local/share/lumetta/Documents is full"},
        {"Dropbox/Documents", ENOTDIR, "Dropbox/Documents is not a folder"},
        {"Pictures/Lumetta", EIO, "The disk holding Pictures/Lumetta could not be written"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::writeProblem(at(c.folder), c.error), QString(c.said)) << c.folder << " " << c.error;
    // A folder outside home keeps its absolute path.
    EXPECT_EQ(kit::writeProblem("/mnt/photos", EROFS), "/mnt/photos is read-only");
    // A cause is joined with ": " and a full stop; an empty cause leaves only the message and a
    // full stop. The kept-edit line follows either way.
    EXPECT_EQ(kit::keptEditFailure("The photo could not be saved", "Pictures/Lumetta is read-only"),
              "The photo could not be saved: Pictures/Lumetta is read-only.\nYour edit is kept.");
    EXPECT_EQ(kit::keptEditFailure("The photo could not be saved", QString()),
              "The photo could not be saved.\nYour edit is kept.");
}

TEST_F(FileProblems, AFileWhereAFolderShouldBeAndMadeFaultsAreTold)
{
    // A plain file named Pictures gives ENOTDIR both for itself and for any folder under it, while
    // a missing chain of folders is made and returns 0.
    touch(at("Pictures"));
    EXPECT_EQ(kit::makeFolder(at("Pictures/Lumetta")), ENOTDIR);
    EXPECT_EQ(kit::makeFolder(at("Pictures")), ENOTDIR);
    EXPECT_EQ(kit::makeFolder(at("Documents/deep")), 0);
    EXPECT_TRUE(QFileInfo(at("Documents/deep")).isDir());

    // The fault matches whole folder paths: Documents2 shares the prefix but gets 0. An existing
    // folder still returns 0, and a PartFile there fails with the injected error.
    kit::failWritesUnder(at("Documents"), ENOSPC);
    EXPECT_EQ(kit::injectedFault(at("Documents/deep/x.psd")), ENOSPC);
    EXPECT_EQ(kit::injectedFault(at("Documents2")), 0);
    EXPECT_EQ(kit::makeFolder(at("Documents/deeper")), ENOSPC);
    EXPECT_EQ(kit::makeFolder(at("Documents/deep")), 0) << "already there";
    kit::PartFile refused(at("Documents"), ".part-", ".psd");
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(refused.error(), ENOSPC);
    kit::failWritesUnder(at("Documents"), 0);
    EXPECT_EQ(kit::injectedFault(at("Documents/deep")), 0);
}

TEST_F(FileProblems, APartFileIsOurOwnLockedWhileWrittenAndGoesUnlessNamed)
{
    QDir().mkpath(at("Album"));
    QString kept;
    {
        // The name is built from prefix and suffix so that namePattern matches it, and the file
        // gets no read or write permission for others.
        kit::PartFile part(at("Album"), ".lumetta-saving-", ".jpg");
        ASSERT_TRUE(part.isOpen()) << part.error();
        EXPECT_TRUE(kit::PartFile::namePattern(".lumetta-saving-", ".jpg").match(QFileInfo(part.path()).fileName()).hasMatch());
        EXPECT_EQ(QFileInfo(part.path()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
        part.file().write("pixels");
        part.file().close();   // the writer's opening closes; the lock stays
        // A start meanwhile leaves it: its writer holds it.
        EXPECT_EQ(kit::removeLeftovers(at("Album"), kit::PartFile::namePattern(".lumetta-saving-", ".jpg")), 0);
        EXPECT_TRUE(QFile::exists(part.path()));
        kept = at("Album/photo.jpg");
        // The hard link gives the data a second name. When the PartFile goes out of scope only its
        // own name goes; QDir::Hidden is needed for the listing to see dot-names.
        ASSERT_EQ(::link(QFile::encodeName(part.path()).constData(), QFile::encodeName(kept).constData()), 0);
    }
    // The part name went with its writer; the name it was given stays.
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(QDir(at("Album")).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.jpg"});
}

TEST_F(FileProblems, TheNextStartRemovesOnlyWhatKilledWritersLeft)
{
    QDir().mkpath(at("Album"));
    // Removed names are the prefix, exactly six characters, then the suffix. Each of the person's
    // names misses one part: five characters, text after the suffix, no leading dot, or a
    // different stem.
    const QStringList ours = {".lumetta-saving-Ab12Cd.jpg", ".lumetta-saving-000000.jpg"};
    const QStringList persons = {"saving-notes.jpg", ".lumetta-saving-Ab12C.jpg", ".lumetta-saving-Ab12Cd.jpg.bak",
                                 "lumetta-saving-Ab12Cd.jpg"};
    for (const QString& name : ours + persons) touch(at("Album/" + name));
    // A link of ours pointing at a person's file, and a part file another copy writes.
    touch(at("kept.jpg"));
    // This link is named like a part file but points outside the folder; both the link and its
    // target must survive.
    ASSERT_EQ(::symlink(QFile::encodeName(at("kept.jpg")).constData(),
                        QFile::encodeName(at("Album/.lumetta-saving-Link00.jpg")).constData()),
              0);
    touch(at("Album/.lumetta-saving-Busy00.jpg"));
    const int busy = ::open(QFile::encodeName(at("Album/.lumetta-saving-Busy00.jpg")).constData(), O_RDONLY);
    ASSERT_GE(busy, 0);
    // An exclusive flock on a separate descriptor makes this file look busy to removeLeftovers.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    // The count covers only removed files: the two of ours, leaving the link, the busy file and
    // every one of the person's files.
    EXPECT_EQ(kit::removeLeftovers(at("Album"), kit::PartFile::namePattern(".lumetta-saving-", ".jpg")), ours.size());
    for (const QString& name : ours) EXPECT_FALSE(QFile::exists(at("Album/" + name))) << name.toStdString();
    for (const QString& name : persons) EXPECT_TRUE(QFile::exists(at("Album/" + name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(at("Album/.lumetta-saving-Link00.jpg")).isSymLink());
    EXPECT_TRUE(QFile::exists(at("kept.jpg")));
    EXPECT_TRUE(QFile::exists(at("Album/.lumetta-saving-Busy00.jpg")));
    ::close(busy);
    // Once the descriptor closes, the lock is gone, and the formerly busy file is the only one
    // left to remove.
    EXPECT_EQ(kit::removeLeftovers(at("Album"), kit::PartFile::namePattern(".lumetta-saving-", ".jpg")), 1);
}

// Across processes: a writer in another running copy holds its part file (kept); killed
// with SIGKILL mid-write, its file is found and removed.
TEST_F(FileProblems, APartFileOfAKilledWriterGoesAndOneOfARunningWriterStays)
{
    QDir().mkpath(at("Album"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child writes a megabyte into a PartFile, reports over the pipe whether it opened, then
    // waits forever holding it.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        kit::PartFile part(at("Album"), ".lumetta-saving-", ".jpg");
        part.file().write(QByteArray(1 << 20, 'j'));
        part.file().flush();
        const char done = part.isOpen() ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        for (;;) ::pause();   // writing, until killed
    }
    ::close(ready[1]);
    // Blocking on one byte means the checks below run only once the child's part file exists.
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 'y');
    const QRegularExpression ours = kit::PartFile::namePattern(".lumetta-saving-", ".jpg");
    EXPECT_EQ(kit::removeLeftovers(at("Album"), ours), 0) << "another copy still writes it";
    EXPECT_EQ(QDir(at("Album")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ::kill(writer, SIGKILL);
    int status = 0;
    // SIGKILL leaves the child no chance to clean up, so its file remains. With the process reaped
    // its descriptors are closed, nothing holds the file, and it can be removed.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_EQ(QDir(at("Album")).entryList(QDir::Files | QDir::Hidden).size(), 1) << "what a kill leaves";
    EXPECT_EQ(kit::removeLeftovers(at("Album"), ours), 1);
    EXPECT_TRUE(QDir(at("Album")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
