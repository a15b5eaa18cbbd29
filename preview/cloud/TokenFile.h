#pragma once
// The tokens of one linked cloud account, kept in a small JSON file that only the user
// can read (a private file: 0600, written beside it and renamed into place, in a folder
// no one else can change; see PrivateFiles.h). The tokens are
// never printed: nothing here logs them, and their holders must not either.
#include <QDateTime>
#include <QString>

struct OAuthTokens {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;     // invalid when the service gave no lifetime
    QString accountId;

    bool isEmpty() const { return accessToken.isEmpty(); }
    bool isExpired(const QDateTime& now) const { return expiresAt.isValid() && now >= expiresAt.addSecs(-60); }
};

class TokenFile {
public:
    explicit TokenFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // Empty tokens when the file is missing, unreadable, not ours, readable by others, a
    // link or anything but a regular file, or malformed. Lifetimes are clamped.
    OAuthTokens load() const;
    // Writes with owner-only permissions; false (and nothing replaced) on any failure, the
    // folder not being private among them.
    bool save(const OAuthTokens& tokens) const;
    void remove() const;

private:
    QString path_;
};
