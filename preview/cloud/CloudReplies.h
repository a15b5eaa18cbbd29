#pragma once
// What the cloud services answer, read from the bytes of their JSON replies (and of the
// token file): the tokens of a sign-in or a renewal, an account's name, the name Dropbox
// stored a file under, an upload session's id, a Creative Cloud folder. Nothing here trusts
// a field's type or range: a missing or mistyped field reads as empty, and a lifetime is
// clamped before it becomes a time. Plain Qt Core, so that the fuzz targets take it whole.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace cloud_replies {

// The longest lifetime a token is given, whatever a service or the file says (ten years).
inline constexpr qint64 kMaxLifetimeSeconds = 10LL * 365 * 24 * 3600;

struct Tokens {
    QString accessToken;
    QString refreshToken;
    QString accountId;
    QDateTime expiresAt;   // invalid when no lifetime was given
};

// An OAuth token answer: access_token (required: false without it), refresh_token,
// account_id, expires_in (seconds from now, clamped to 0 .. kMaxLifetimeSeconds).
bool parseTokenAnswer(const QByteArray& json, const QDateTime& now, Tokens* tokens);
// The token file: the same fields, with expires_at in seconds since the epoch (clamped to
// now + kMaxLifetimeSeconds at most, and to the epoch at least).
bool parseTokenFile(const QByteArray& json, const QDateTime& now, Tokens* tokens);

// The person's name in an account answer: Dropbox's name.display_name, else "name" when it
// is text, else "email"; empty when there is none.
QString accountName(const QByteArray& json);
// The name Dropbox stored an upload under ("name", else the last part of "path_display").
QString storedName(const QByteArray& json);
// The id of a started upload session.
QString uploadSessionId(const QByteArray& json);
// A Creative Cloud folder answer: its href when it is a folder path ("/.../"), else empty.
QString folderHref(const QByteArray& json, QString* name);
// The first of the reason fields of an error body that holds text.
QString reasonOf(const QByteArray& json, const QStringList& keys);

// seconds (a JSON number of any size, or anything else) as a lifetime: -1 when it is not a
// number, else clamped to 0 .. kMaxLifetimeSeconds.
qint64 clampedSeconds(double seconds);

} // namespace cloud_replies
