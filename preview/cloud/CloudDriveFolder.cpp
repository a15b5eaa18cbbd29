/*
 * Finds the configured cloud folder and moves exported documents into its Documents subfolder
 * without overwriting anything. configuredRoot reads the user default first and falls back to the
 * environment setting. documentsFolderSync checks that root, makes Documents and turns errno codes
 * into a message for the person; rootDirectory runs that check on a background queue and hands the
 * answer to the main thread. moveIntoFolder first tries a hard link followed by an unlink. It
 * copies through a PartFile, checks the size and links the copy into place only for errors that
 * mean links cannot be made there. removeLeftovers deletes part files left by a copy that was cut
 * short.
 */
#include "CloudDriveFolder.h"
#include "AppPaths.h"

#include "kit/Dispatch.h"
#include "kit/FileProblem.h"
#include "kit/LogCategories.h"
#include "kit/PartFile.h"
#include "kit/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

QString CloudDriveFolder::configuredRoot()
{
    // A non-empty default wins even when the environment variable is also set; an empty one falls
    // through to it.
    const QString fromDefaults = kit::UserDefaults::standard().objectForKey(kDefaultsKey).toString();
    if (!fromDefaults.isEmpty()) return fromDefaults;
    return QString::fromStdString(apppaths::setting(kEnvironmentVariable));
}

QString CloudDriveFolder::documentsFolderSync(QString* problem)
{
    const QString root = configuredRoot();
    // An unset root is not a problem: the result is empty and *problem is left as it was.
    if (root.isEmpty()) return {};
    if (!QFileInfo(root).isDir()) {
        // ENOTDIR when something other than a folder sits at the path, ENOENT when nothing does,
        // so the message tells the two apart.
        if (problem) *problem = kit::writeProblem(root, QFileInfo::exists(root) ? ENOTDIR : ENOENT);
        return {};
    }
    const QString documents = QDir(root).filePath("Documents");
    // makeFolder answers 0 on success, else an error code, which becomes the message.
    if (const int made = kit::makeFolder(documents)) {
        if (problem) *problem = kit::writeProblem(documents, made);
        return {};
    }
    return documents;
}

void CloudDriveFolder::rootDirectory(std::function<void(const QString&, const QString&)> completion, QObject* guard)
{
    // The completion is moved into the background task and then copied into the main-thread one;
    // guard is passed on so that the main-thread call is dropped once guard is gone.
    kit::dispatchBackground(kit::QueuePriority::Default, [completion = std::move(completion), guard] {
        QString problem;
        const QString documents = documentsFolderSync(&problem);
        kit::dispatchMain([completion, documents, problem] { completion(documents, problem); }, guard);
    });
}

namespace {
// Renames without replacing: link() fails with EEXIST when the destination is there.
bool renameNoReplace(const QString& from, const QString& to, int* err)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    // link() adds the second name in one step and fails when the destination exists, where
    // rename() would replace it; the old name is removed only after that succeeds, so the document
    // always has at least one name.
    if (::link(a.constData(), b.constData()) != 0) {
        *err = errno;
        return false;
    }
    ::unlink(a.constData());
    return true;
}
} // namespace

bool CloudDriveFolder::moveIntoFolder(const QString& source, const QString& destination, QString* errorText)
{
    auto failWith = [errorText](const QString& text) {
        if (errorText) *errorText = text;
        return false;
    };
    const QString folder = QFileInfo(destination).absolutePath();
    // Built once up front, since three different steps can find the name taken.
    const QString taken = QObject::tr("A file named %1 is already in the cloud folder").arg(QFileInfo(destination).fileName());
    // What failed is said in the person's words; the details go to the log.
    auto failWriting = [&failWith, &folder](int cause, const QString& detail) {
        qCDebug(lcCloud).noquote() << "Moving the document into" << folder << "failed:" << detail;
        // An errno of zero (a failure that set none) still yields a message, by falling back to
        // EIO.
        return failWith(kit::writeProblem(folder, cause ? cause : EIO));
    };
    if (!QFileInfo(source).isFile()) return failWith(QObject::tr("The document is missing: %1").arg(source));
    // Checked first for a clear message; the link below still refuses if the name appears in
    // between.
    if (QFileInfo::exists(destination)) return failWith(taken);
    // A fault forced for this folder takes the same write-failure path as a real one.
    if (const int fault = kit::injectedFault(folder)) return failWriting(fault, "injected");

    int err = 0;
    if (renameNoReplace(source, destination, &err)) return true;
    if (err == EEXIST) return failWith(taken);
    // Only these codes mean a link cannot be made here (another file system, linking not
    // permitted, too many links, no hard links); any other error stops without trying the copy.
    if (err != EXDEV && err != EPERM && err != EMLINK && err != ENOTSUP) return failWriting(err, "cannot link");

    // Another file system (or one without hard links): copied under a name sync clients
    // skip ("~$" at the start, ".tmp" at the end), locked while it is written so that the
    // next start removes it should the copy be cut short; then named.
    kit::PartFile part(folder, kPartPrefix, kPartSuffix);
    if (!part.isOpen()) return failWriting(part.error(), "cannot create a file");
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return failWith(QObject::tr("The document could not be read: %1").arg(in.errorString()));
    QByteArray chunk;
    // Reads kCopyChunkBytes (1 MiB) at a time so a large document is never held whole in memory;
    // an empty read ends the loop both at end of file and on a read error, which is checked below.
    while (!(chunk = in.read(kCopyChunkBytes)).isEmpty()) {
        // Cleared so that a short write that sets no errno is reported as EIO, not with a stale
        // code.
        errno = 0;
        if (part.file().write(chunk) != chunk.size()) return failWriting(errno, part.file().errorString());
    }
    errno = 0;
    if (in.error() != QFileDevice::NoError) return failWith(QObject::tr("The document could not be read: %1").arg(in.errorString()));
    // fsync puts the bytes on disk before the copy gets its final name.
    if (!part.file().flush() || ::fsync(part.file().handle()) != 0) return failWriting(errno, part.file().errorString());
    part.file().close();
    // Catches a source that changed while it was read; for example, a 5 MiB source whose copy
    // holds 4 MiB is refused before the copy is named.
    if (QFileInfo(part.path()).size() != QFileInfo(source).size())
        return failWith(QObject::tr("The copy in the cloud folder is incomplete"));
    // The copy takes its final name with the same no-replace link, so a name taken in the meantime
    // gives the same "already in the cloud folder" message.
    if (!renameNoReplace(part.path(), destination, &err)) return err == EEXIST ? failWith(taken) : failWriting(err, "cannot name it");
    // The source goes only after the copy holds its name, so a failure at any earlier step leaves
    // the source where it was.
    QFile::remove(source);
    return true;
}

int CloudDriveFolder::removeLeftovers(const QString& root)
{
    // With no configured root there is nothing to look at, and zero is returned.
    if (root.isEmpty()) return 0;
    const QString documents = QDir(root).filePath("Documents");
    // Ours, and the copies earlier versions made beside the document ("x.psd.1a2b3c4d.partial").
    static const QRegularExpression earlier("^.+\\.psd\\.[0-9a-f]{8}\\.partial$");
    // The count returned is the sum of both sweeps.
    return kit::removeLeftovers(documents, namePattern()) + kit::removeLeftovers(documents, earlier);
}

QRegularExpression CloudDriveFolder::namePattern()
{
    // Uses the same prefix and suffix as moveIntoFolder's PartFile, so removeLeftovers matches the
    // copies it makes.
    return kit::PartFile::namePattern(kPartPrefix, kPartSuffix);
}
