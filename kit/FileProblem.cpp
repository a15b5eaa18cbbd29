/*
 * Words filesystem errors as localized messages that name a folder the way the user sees it,
 * relative to home where possible. It also creates folders and keeps a process-wide table of
 * injected write faults. The table is keyed by cleaned absolute folder paths and guarded by a
 * mutex. makeFolder() consults it, so a listed folder, or anything under it, reports the errno
 * chosen by failWritesUnder().
 */
#include "kit/FileProblem.h"

#include "kit/Assets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kit {
namespace {

// Every read and change of g_faults takes this lock.
QMutex g_faultsMutex;
QHash<QString, int> g_faults;

QString clean(const QString& path)
{
    // Absolute and normalised, so relative paths and ".." forms compare equal to the stored keys.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString shownFolder(const QString& folder)
{
    const QString path = clean(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home) return QStringLiteral("~");
    // The '/' keeps a home of /home/u from matching /home/u2. For that home, /home/u/Pictures
    // shows as "Pictures", /home/u/.cache as "~/.cache", and paths outside home in full.
    if (!path.startsWith(home + '/')) return QDir::toNativeSeparators(path);
    const QString inside = path.mid(home.size() + 1);
    return inside.startsWith('.') ? QStringLiteral("~/") + inside : inside;
}

QString writeProblem(const QString& folder, int error)
{
    const QString shown = shownFolder(folder);
    switch (error) {
    case EROFS:
    case EACCES:
    case EPERM:
        return localized("%1 is read-only").arg(shown);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return localized("The disk holding %1 is full").arg(shown);
    case ENOTDIR:
    case EEXIST:
        return localized("%1 is not a folder").arg(shown);
    case ENOENT:
        return localized("%1 is missing").arg(shown);
    case EIO:
        return localized("The disk holding %1 could not be written").arg(shown);
    default:
        return localized("%1 could not be written (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString notPrivateProblem(const QString& folder)
{
    return localized("%1 is not a private folder of yours").arg(shownFolder(folder));
}

QString keptEditFailure(const QString& whatFailed, const QString& why)
{
    // An empty reason gives "whatFailed." alone; the second line always follows.
    const QString failed = why.isEmpty() ? whatFailed + "." : localized("%1: %2.").arg(whatFailed, why);
    return failed + "\n" + localized("Your edit is kept.");
}

int makeFolder(const QString& folder)
{
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code there;
    // A folder that already exists answers 0 before any injected fault is looked at.
    if (std::filesystem::is_directory(path, there)) return 0;
    if (const int fault = injectedFault(folder)) return fault;
    std::error_code made;
    std::filesystem::create_directories(path, made);
    // EEXIST here means something that is not a folder is in the way, so it is reported as
    // ENOTDIR.
    if (made) return made.value() == EEXIST ? ENOTDIR : made.value();
    std::error_code looked;
    if (!std::filesystem::is_directory(path, looked)) return ENOTDIR;
    return 0;
}

void failWritesUnder(const QString& folder, int error)
{
    QMutexLocker lock(&g_faultsMutex);
    // An empty folder clears every fault; an error of 0 removes only that folder's entry.
    if (folder.isEmpty()) {
        g_faults.clear();
        return;
    }
    if (error == 0) g_faults.remove(clean(folder));
    else g_faults.insert(clean(folder), error);
}

int injectedFault(const QString& path)
{
    QMutexLocker lock(&g_faultsMutex);
    if (g_faults.isEmpty()) return 0;
    const QString target = clean(path);
    for (auto it = g_faults.cbegin(); it != g_faults.cend(); ++it)
        if (target == it.key() || target.startsWith(it.key() + '/')) return it.value();
    return 0;
}

} // namespace kit
