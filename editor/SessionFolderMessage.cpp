/*
 * Turns the errno of a failed write to the session folder into a sentence for the person, naming
 * folders from the home folder as "~". sessionFolderProblem picks the sentence by errno group, and
 * sessionFolderMessage adds what happens to the edit meanwhile.
 */
#include "SessionFolderMessage.h"

#include "AppPaths.h"
#include "kit/Assets.h"
#include "sessionfiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

QString decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The disk is named by the base folder the person set up (~/.local/state), not by the
// program's own folders inside it.
QString diskFolder()
{
    const QString session = QDir::cleanPath(decoded(sessionfiles::folder()));
    const QString state = QDir::cleanPath(decoded(apppaths::stateDirectory()));
    // With state "/a/b" and session folder "/a/b/c", the session starts with "/a/b/", so the
    // parent "/a" is named; otherwise the session folder itself is named.
    if (!state.isEmpty() && session.startsWith(state + "/")) return homeRelative(QFileInfo(state).path());
    return homeRelative(session);
}

} // namespace

QString homeRelative(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString clean = QDir::cleanPath(path);
    if (clean == home) return QStringLiteral("~");
    // Skipping a home of "/" keeps every path from becoming "~…". With home "/h", "/h/x" becomes
    // "~/x", while "/hx" is left as it is.
    if (!home.isEmpty() && home != "/" && clean.startsWith(home + "/")) return "~" + clean.mid(home.size());
    return clean;
}

QString sessionFolderProblem(int error)
{
    const QString folder = homeRelative(decoded(sessionfiles::folder()));
    // Unlisted errnos fall to the generic sentence carrying the system's own error text.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return kit::localized("The disk holding %1 is full").arg(diskFolder());
    case EROFS:
    case EACCES:
        return kit::localized("%1 is read-only").arg(folder);
    case EPERM:
    case ENOTDIR:
    case ELOOP:
        return kit::localized("%1 is not a private folder of yours").arg(folder);
    default:
        return kit::localized("%1 cannot be written (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString sessionFolderMessage(int error)
{
    return sessionFolderProblem(error) + ".\n" +
           kit::localized("Your edit is kept while Lumetta is open and is stored as soon as it can be.");
}
