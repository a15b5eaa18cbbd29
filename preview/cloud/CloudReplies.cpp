/*
 * Turns the bytes of service replies and of the token file into values, never trusting a field's
 * type. Each function parses the whole body with objectOf, which yields an empty object for bytes
 * that are not a JSON object, so every lookup then reads as empty. readCommon fills the three
 * string fields that both token readers share, and each reader clamps its own time field before it
 * makes a QDateTime.
 */
#include "CloudReplies.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace cloud_replies {

namespace {

// Invalid JSON, an array and a bare value all give an empty object rather than an error.
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

void readCommon(const QJsonObject& o, Tokens* t)
{
    // toString() is empty for a missing or non-string value; a numeric access_token, for example,
    // reads as empty.
    t->accessToken = o.value("access_token").toString();
    t->refreshToken = o.value("refresh_token").toString();
    t->accountId = o.value("account_id").toString();
}

} // namespace

qint64 clampedSeconds(double seconds)
{
    // NaN gives -1, kept apart from 0; for example, 1e30 gives kMaxLifetimeSeconds, -5 gives 0,
    // and 3600.7 gives 3600.
    if (std::isnan(seconds)) return -1;
    if (seconds <= 0) return 0;
    // The clamp comes before the cast because converting a double beyond qint64's range is
    // undefined.
    if (seconds >= double(kMaxLifetimeSeconds)) return kMaxLifetimeSeconds;
    return qint64(seconds);
}

bool parseTokenAnswer(const QByteArray& json, const QDateTime& now, Tokens* tokens)
{
    const QJsonObject o = objectOf(json);
    Tokens t;
    readCommon(o, &t);
    // Without a numeric expires_in, expiresAt stays invalid, meaning no lifetime was given.
    if (o.value("expires_in").isDouble()) t.expiresAt = now.addSecs(clampedSeconds(o.value("expires_in").toDouble()));
    *tokens = t;
    // *tokens is written even when the answer is refused, so the caller gets whatever fields were
    // present.
    return !t.accessToken.isEmpty();
}

bool parseTokenFile(const QByteArray& json, const QDateTime& now, Tokens* tokens)
{
    const QJsonObject o = objectOf(json);
    Tokens t;
    readCommon(o, &t);
    if (o.value("expires_at").isDouble()) {
        // Seconds since the epoch, from the past up to the longest lifetime from now.
        const double at = o.value("expires_at").toDouble();
        const double latest = double(now.toSecsSinceEpoch() + kMaxLifetimeSeconds);
        // For example, an expires_at of 1e20 becomes now plus ten years, and a negative or NaN one
        // becomes the epoch, a time already past.
        const qint64 seconds = std::isnan(at) || at <= 0 ? 0 : at >= latest ? qint64(latest) : qint64(at);
        t.expiresAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    }
    *tokens = t;
    return !t.accessToken.isEmpty();
}

QString accountName(const QByteArray& json)
{
    const QJsonObject o = objectOf(json);
    // A name that is an object gives its display_name; a string name reads as empty here and is
    // taken on the next lines.
    const QString display = o.value("name").toObject().value("display_name").toString();
    if (!display.isEmpty()) return display;
    const QString name = o.value("name").toString();
    return name.isEmpty() ? o.value("email").toString() : name;
}

QString storedName(const QByteArray& json)
{
    const QJsonObject o = objectOf(json);
    const QString name = o.value("name").toString();
    if (!name.isEmpty()) return name;
    // section('/', -1) takes what follows the last slash: "/Exports/a (1).psd" gives "a (1).psd".
    return o.value("path_display").toString().section('/', -1);
}

QString uploadSessionId(const QByteArray& json) { return objectOf(json).value("session_id").toString(); }

QString folderHref(const QByteArray& json, QString* name)
{
    const QJsonObject o = objectOf(json);
    const QString href = o.value("href").toString();
    if (name) *name = o.value("name").toString();
    // Both slashes are required: "/files/" passes, while "/files" or "files/" gives an empty href,
    // though *name is still filled.
    return href.startsWith('/') && href.endsWith('/') ? href : QString();
}

QString reasonOf(const QByteArray& json, const QStringList& keys)
{
    const QJsonObject o = objectOf(json);
    // Keys are tried in the order given, and the first that holds non-empty text wins.
    for (const QString& key : keys) {
        const QString text = o.value(key).toString();
        if (!text.isEmpty()) return text;
    }
    return {};
}

} // namespace cloud_replies
