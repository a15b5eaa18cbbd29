#include "DropboxSession.h"

#include "ServiceUrl.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QUrlQuery>

namespace {
DropboxSession* g_shared = nullptr;

} // namespace

DropboxConfig DropboxConfig::fromEnvironment()
{
    DropboxConfig c;
    c.appKey = qEnvironmentVariable("LUMETTA_DROPBOX_APP_KEY", QStringLiteral("k3tq8zr1mda6wfu"));
    c.appSecret = qEnvironmentVariable("LUMETTA_DROPBOX_APP_SECRET", QStringLiteral("x7pn2cbs0hye4jr"));
    if (qEnvironmentVariableIsSet("LUMETTA_DROPBOX_API_URL")) c.apiBase = QUrl(qEnvironmentVariable("LUMETTA_DROPBOX_API_URL"));
    if (qEnvironmentVariableIsSet("LUMETTA_DROPBOX_CONTENT_URL")) c.contentBase = QUrl(qEnvironmentVariable("LUMETTA_DROPBOX_CONTENT_URL"));
    if (qEnvironmentVariableIsSet("LUMETTA_DROPBOX_AUTH_URL")) c.authBase = QUrl(qEnvironmentVariable("LUMETTA_DROPBOX_AUTH_URL"));
    c.tokenPath = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("lumetta/dropbox-tokens.json"));
    return c;
}

DropboxSession::DropboxSession(const DropboxConfig& config, QObject* parent)
    : QObject(parent),
      config_(config),
      network_(new QNetworkAccessManager(this)),
      oauth_(new LoopbackOAuth(network_, this)),
      tokenFile_(config.tokenPath)
{
    tokens_ = tokenFile_.load();
    OAuthEndpoints e;
    e.authorizeUrl = serviceUrl(config_.authBase, "/oauth2/authorize");
    e.tokenUrl = apiUrl("/oauth2/token");
    e.clientId = config_.appKey;
    e.clientSecret = config_.appSecret;
    // A refresh token, so that the link outlives the short-lived access token.
    e.extraAuthorizeParameters.insert("token_access_type", "offline");
    oauth_->setEndpoints(e);
    connect(oauth_, &LoopbackOAuth::linked, this, [this](const OAuthTokens& t) {
        setTokens(t);
        qInfo("Dropbox linked successfully!");
    });
    connect(oauth_, &LoopbackOAuth::failed, this, [this](const QString& reason) {
        qWarning("Dropbox linking failed: %s", qPrintable(reason));
        emit linkFailed(reason);
    });
}

DropboxSession::~DropboxSession()
{
    if (g_shared == this) g_shared = nullptr;
}

DropboxSession* DropboxSession::sharedSession()
{
    if (!g_shared) g_shared = new DropboxSession(DropboxConfig::fromEnvironment());
    return g_shared;
}

void DropboxSession::setSharedSession(DropboxSession* session)
{
    if (g_shared == session) return;
    DropboxSession* old = g_shared;
    g_shared = session;
    delete old;
}

QUrl DropboxSession::apiUrl(const QString& path) const { return serviceUrl(config_.apiBase, path); }

void DropboxSession::link() { oauth_->link(); }

bool DropboxSession::handleOpenURL(const QUrl& url)
{
    if (!oauth_->isPending()) return false;
    return oauth_->acceptRedirect(url);
}

void DropboxSession::setTokens(const OAuthTokens& tokens)
{
    const bool was = isLinked();
    tokens_ = tokens;
    if (tokens_.isEmpty()) {
        tokenFile_.remove();
    } else if (!tokenFile_.save(tokens_)) {
        qWarning("Could not keep the Dropbox link in %s", qPrintable(tokenFile_.path()));
    }
    if (was != isLinked()) emit linkedChanged(isLinked());
}

void DropboxSession::unlinkAll()
{
    if (!tokens_.isEmpty()) {
        QNetworkRequest request(apiUrl("/2/auth/token/revoke"));
        request.setRawHeader("Authorization", "Bearer " + tokens_.accessToken.toUtf8());
        QNetworkReply* reply = network_->post(request, QByteArray());
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    oauth_->cancel();
    setTokens({});
}

void DropboxSession::withAccessToken(std::function<void(const QString&)> done)
{
    if (tokens_.isEmpty()) return done({});
    if (!tokens_.isExpired(QDateTime::currentDateTimeUtc()) || tokens_.refreshToken.isEmpty())
        return done(tokens_.accessToken);

    QNetworkRequest request(apiUrl("/oauth2/token"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("refresh_token", tokens_.refreshToken);
    form.addQueryItem("client_id", config_.appKey);
    if (!config_.appSecret.isEmpty()) form.addQueryItem("client_secret", config_.appSecret);
    QNetworkReply* reply = network_->post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    QPointer<DropboxSession> self(this);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
        const QString token = o.value("access_token").toString();
        if (reply->error() != QNetworkReply::NoError || token.isEmpty()) {
            qWarning("Dropbox refused to refresh the link (HTTP %d)",
                     reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            return done({});
        }
        OAuthTokens t = tokens_;
        t.accessToken = token;
        t.expiresAt = o.contains("expires_in")
                          ? QDateTime::currentDateTimeUtc().addSecs(qint64(o.value("expires_in").toDouble()))
                          : QDateTime();
        setTokens(t);
        done(token);
    });
}
