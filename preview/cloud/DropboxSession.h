#pragma once
// The Dropbox account link of the application: the app key and secret, the access root
// ("sandbox": the application's own folder), the service addresses and the tokens.
//
// At launch the application creates one session and makes it the shared one:
//
//     DropboxSession::setSharedSession(new DropboxSession(DropboxConfig::fromEnvironment()));
//
// link() starts linking in the person's browser (authorization code with PKCE, redirect to
// a loopback listener this session opens); the reply is handled by the listener itself, or
// by handleOpenURL() when the redirect is delivered to the application some other way.
// unlinkAll() revokes the token at the service and forgets it. Once linked, the session
// asks the service for the account's name and reports it (linkedAccount), so that the
// person sees whose Dropbox their exports go to.
//
// Tokens live in a file only the user can read (tokenPath) and never reach the log.
#include "CloudAccount.h"

#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

struct DropboxConfig {
    QString appKey;
    QString appSecret;
    QString root = QStringLiteral("sandbox");
    QUrl apiBase = QUrl(QStringLiteral("https://api.dropboxapi.com"));
    QUrl contentBase = QUrl(QStringLiteral("https://content.dropboxapi.com"));
    QUrl authBase = QUrl(QStringLiteral("https://www.dropbox.com"));
    QString tokenPath;                           // the token file
    qint64 singleUploadLimit = 150LL << 20;      // larger files go through an upload session
    qint64 chunkSize = 8LL << 20;                // upload-session chunk (a multiple of 4 MiB)
    int stallTimeoutMs = 120000;                 // a request that moves no byte this long fails

    // The application's values: the key and secret of its build, the token file in the
    // user's configuration folder; LUMETTA_DROPBOX_APP_KEY, LUMETTA_DROPBOX_APP_SECRET,
    // LUMETTA_DROPBOX_API_URL, LUMETTA_DROPBOX_CONTENT_URL and LUMETTA_DROPBOX_AUTH_URL override.
    static DropboxConfig fromEnvironment();
};

class DropboxSession : public QObject {
    Q_OBJECT
public:
    explicit DropboxSession(const DropboxConfig& config, QObject* parent = nullptr);
    ~DropboxSession() override;

    // The shared session (made from the environment when start-up has set none).
    static DropboxSession* sharedSession();
    // Takes ownership; replaces (and deletes) the previous shared session.
    static void setSharedSession(DropboxSession* session);

    const DropboxConfig& config() const { return config_; }
    QNetworkAccessManager* network() const { return account_->network(); }
    LoopbackOAuth* oauth() const { return account_->oauth(); }

    bool isLinked() const { return account_->isLinked(); }
    // Opens the browser at the service's authorisation page; the reply links the session.
    void link();
    // A redirect delivered to the application: true when it belonged to a pending link.
    bool handleOpenURL(const QUrl& url);
    // Revokes the access token at the service, then forgets it (at once, whatever the answer).
    void unlinkAll();

    // Calls back with a usable access token (refreshed first when it has expired), or an
    // empty one with the status the renewal was refused with (0 when not linked or no answer
    // came) and, when a renewal failed, why.
    void withAccessToken(std::function<void(const QString& token, int status, const QString& why)> done);

signals:
    void linkedChanged(bool linked);
    // The browser came back with a code; the link is made once it has been exchanged for
    // tokens (linkedChanged), or not (linkFailed).
    void linkExchanging();
    void linkFailed(const QString& reason);
    // link() could start no browser: the address the person opens themselves to link.
    void linkNeedsBrowser(const QUrl& address);
    // After a link: the account's display name (empty when the service did not give it).
    void linkedAccount(const QString& name);

private:
    QUrl apiUrl(const QString& path) const;

    DropboxConfig config_;
    CloudAccount* account_;
};
