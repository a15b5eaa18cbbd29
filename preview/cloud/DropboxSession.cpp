/*
 * Builds the Dropbox link from a configuration and keeps one shared instance. The constructor
 * points the loopback OAuth flow at the service's authorize and token addresses and turns the
 * flow's signals into the session's own. A finished link stores its tokens in the CloudAccount and
 * then asks the service for the account's name. The shared pointer changes only through
 * sharedSession, setSharedSession and the destructor, and every call that needs a token goes
 * through withAccessToken, which lets the account renew it first.
 */
#include "DropboxSession.h"
#include "kit/LogCategories.h"
#include "AppPaths.h"

#include "ServiceUrl.h"
#include "kit/net/GuardedRequest.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {
// Created by sharedSession or installed by setSharedSession; it is deleted here only when
// setSharedSession replaces it.
DropboxSession* g_shared = nullptr;

} // namespace

DropboxConfig DropboxConfig::fromEnvironment()
{
    DropboxConfig c;
    // An empty setting keeps the default: the built-in fallback for the key and the secret, and
    // the addresses DropboxConfig already holds.
    const auto setting = [](const char* name) { return QString::fromStdString(apppaths::setting(name)); };
    c.appKey = setting("LUMETTA_DROPBOX_APP_KEY");
    if (c.appKey.isEmpty()) c.appKey = QStringLiteral("k3tq8zr1mda6wfu");
    c.appSecret = setting("LUMETTA_DROPBOX_APP_SECRET");
    if (c.appSecret.isEmpty()) c.appSecret = QStringLiteral("x7pn2cbs0hye4jr");
    if (!setting("LUMETTA_DROPBOX_API_URL").isEmpty()) c.apiBase = QUrl(setting("LUMETTA_DROPBOX_API_URL"));
    if (!setting("LUMETTA_DROPBOX_CONTENT_URL").isEmpty()) c.contentBase = QUrl(setting("LUMETTA_DROPBOX_CONTENT_URL"));
    if (!setting("LUMETTA_DROPBOX_AUTH_URL").isEmpty()) c.authBase = QUrl(setting("LUMETTA_DROPBOX_AUTH_URL"));
    c.tokenPath = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("lumetta/dropbox-tokens.json"));
    return c;
}

DropboxSession::DropboxSession(const DropboxConfig& config, QObject* parent)
    : QObject(parent), config_(config), account_(new CloudAccount(QStringLiteral("Dropbox"), config.tokenPath, this))
{
    account_->setStallTimeoutMs(config_.stallTimeoutMs);
    OAuthEndpoints e;
    e.authorizeUrl = serviceUrl(config_.authBase, "/oauth2/authorize");
    e.tokenUrl = apiUrl("/oauth2/token");
    e.clientId = config_.appKey;
    e.clientSecret = config_.appSecret;
    // A refresh token, so that the link outlives the short-lived access token.
    e.extraAuthorizeParameters.insert("token_access_type", "offline");
    oauth()->setEndpoints(e);
    connect(account_, &CloudAccount::linkedChanged, this, &DropboxSession::linkedChanged);
    // The tokens are stored first; linkedAccount is emitted only from the name request's callback,
    // so it comes after the link is made.
    connect(oauth(), &LoopbackOAuth::linked, this, [this](const OAuthTokens& t) {
        account_->setTokens(t);
        qCInfo(lcCloud, "Dropbox linked successfully!");
        account_->requestAccountName("POST", apiUrl("/2/users/get_current_account"), [this](const QString& name) {
            emit linkedAccount(name);
        });
    });
    connect(oauth(), &LoopbackOAuth::exchanging, this, &DropboxSession::linkExchanging);
    connect(oauth(), &LoopbackOAuth::browserUnavailable, this, [this](const QUrl& address) {
        qCWarning(lcCloud, "Dropbox linking: no browser could be opened");
        emit linkNeedsBrowser(address);
    });
    connect(oauth(), &LoopbackOAuth::failed, this, [this](const QString& reason) {
        qCWarning(lcCloud, "Dropbox linking failed: %s", qPrintable(reason));
        emit linkFailed(reason);
    });
}

DropboxSession::~DropboxSession()
{
    // Clears the shared pointer only when it is this session, so sharedSession never hands out a
    // deleted one.
    if (g_shared == this) g_shared = nullptr;
}

DropboxSession* DropboxSession::sharedSession()
{
    if (!g_shared) g_shared = new DropboxSession(DropboxConfig::fromEnvironment());
    return g_shared;
}

void DropboxSession::setSharedSession(DropboxSession* session)
{
    // Installing the current session again must not delete it. The new pointer is set before the
    // old session is deleted, so the old destructor finds g_shared is no longer itself and leaves
    // it alone; passing nullptr deletes the current session and lets sharedSession build a fresh
    // one.
    if (g_shared == session) return;
    DropboxSession* old = g_shared;
    g_shared = session;
    delete old;
}

QUrl DropboxSession::apiUrl(const QString& path) const { return serviceUrl(config_.apiBase, path); }

void DropboxSession::link() { oauth()->link(); }

bool DropboxSession::handleOpenURL(const QUrl& url)
{
    // A redirect that arrives while no link is pending is not taken, and the flow is left
    // untouched.
    if (!oauth()->isPending()) return false;
    return oauth()->acceptRedirect(url);
}

void DropboxSession::unlinkAll()
{
    // The token is copied into the revoke request before setTokens empties it. The reply is only
    // discarded when it finishes, so forgetting the link never waits for the answer.
    if (isLinked()) {
        QNetworkRequest request(apiUrl("/2/auth/token/revoke"));
        request.setRawHeader("Authorization", "Bearer " + account_->tokens().accessToken.toUtf8());
        QNetworkReply* reply = kit::net::send(*network(), "POST", request, QByteArray(), account_->jsonLimits());
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    oauth()->cancel();
    account_->setTokens({});
}

void DropboxSession::withAccessToken(std::function<void(const QString&, int, const QString&)> done)
{
    account_->withAccessToken([this, done](const QString& token, int status) {
        done(token, status, token.isEmpty() ? account_->renewalFailure() : QString());
    });
}
