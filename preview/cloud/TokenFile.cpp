#include "TokenFile.h"
#include "kit/LogCategories.h"

#include "CloudReplies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OAuthTokens TokenFile::load() const
{
    // A regular file of ours, opened without following a link: a link or a FIFO planted in
    // its place is not read (nor waited on).
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        qCWarning(lcCloud, "Cloud tokens at %s are not a file of this user; ignoring them", qPrintable(path_));
        return {};
    }
    // A token file that others can read has leaked already; it is not used.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        qCWarning(lcCloud, "Cloud tokens at %s are readable by others; ignoring them", qPrintable(path_));
        return {};
    }
    cloud_replies::Tokens read;
    if (!cloud_replies::parseTokenFile(file.read(64 * 1024), QDateTime::currentDateTimeUtc(), &read)) return {};
    OAuthTokens t;
    t.accessToken = read.accessToken;
    t.refreshToken = read.refreshToken;
    t.expiresAt = read.expiresAt;
    t.accountId = read.accountId;
    return t;
}

bool TokenFile::save(const OAuthTokens& tokens) const
{
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonObject o;
    o.insert("access_token", tokens.accessToken);
    if (!tokens.refreshToken.isEmpty()) o.insert("refresh_token", tokens.refreshToken);
    if (tokens.expiresAt.isValid()) o.insert("expires_at", double(tokens.expiresAt.toSecsSinceEpoch()));
    if (!tokens.accountId.isEmpty()) o.insert("account_id", tokens.accountId);

    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Owner-only before a single token byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TokenFile::remove() const { QFile::remove(path_); }
