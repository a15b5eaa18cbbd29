#include "TokenFile.h"
#include "kit/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

OAuthTokens TokenFile::load() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A token file that others can read has leaked already; it is not used.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (file.permissions() & others) {
        qCWarning(lcCloud, "Cloud tokens at %s are readable by others; ignoring them", qPrintable(path_));
        return {};
    }
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    OAuthTokens t;
    t.accessToken = o.value("access_token").toString();
    t.refreshToken = o.value("refresh_token").toString();
    if (o.contains("expires_at"))
        t.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(o.value("expires_at").toDouble()), Qt::UTC);
    t.accountId = o.value("account_id").toString();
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
