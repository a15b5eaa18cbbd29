#include "TokenFile.h"
#include "kit/LogCategories.h"

#include "CloudReplies.h"
#include "PrivateFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
    QJsonObject o;
    o.insert("access_token", tokens.accessToken);
    if (!tokens.refreshToken.isEmpty()) o.insert("refresh_token", tokens.refreshToken);
    if (tokens.expiresAt.isValid()) o.insert("expires_at", double(tokens.expiresAt.toSecsSinceEpoch()));
    if (!tokens.accountId.isEmpty()) o.insert("account_id", tokens.accountId);
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Owner-only from its first byte, in a folder no one else can change, renamed over the
    // name: a link planted there is replaced, and what it points to is left alone.
    std::string why;
    if (privatefiles::writePrivateFile(QFile::encodeName(path_).toStdString(), bytes.constData(), size_t(bytes.size()), &why))
        return true;
    qCWarning(lcCloud, "Cloud tokens cannot be kept: %s", why.c_str());
    return false;
}

void TokenFile::remove() const { QFile::remove(path_); }
