#include "CloudAccount.h"
#include "kit/LogCategories.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

CloudAccount::CloudAccount(const QString& serviceName, const QString& tokenPath, QObject* parent)
    : QObject(parent),
      serviceName_(serviceName),
      network_(new QNetworkAccessManager(this)),
      oauth_(new LoopbackOAuth(network_, this)),
      tokenFile_(tokenPath),
      tokens_(tokenFile_.load())
{
}

void CloudAccount::setTokens(const OAuthTokens& tokens)
{
    const bool was = isLinked();
    tokens_ = tokens;
    if (tokens_.isEmpty()) {
        tokenFile_.remove();
    } else if (!tokenFile_.save(tokens_)) {
        qCWarning(lcCloud, "Could not keep the %s sign-in in %s", qPrintable(serviceName_), qPrintable(tokenFile_.path()));
    }
    if (was != isLinked()) emit linkedChanged(isLinked());
}

void CloudAccount::withAccessToken(TokenCallback done)
{
    if (tokens_.isEmpty()) return done({}, 0);
    const OAuthEndpoints& endpoints = oauth_->endpoints();
    if (!tokens_.isExpired(QDateTime::currentDateTimeUtc()) || tokens_.refreshToken.isEmpty() ||
        !endpoints.tokenUrl.isValid())
        return done(tokens_.accessToken, 200);

    waiting_.push_back(std::move(done));
    if (waiting_.size() > 1) return;   // the renewal is already on its way
    QNetworkRequest request(endpoints.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("refresh_token", tokens_.refreshToken);
    form.addQueryItem("client_id", endpoints.clientId);
    if (!endpoints.clientSecret.isEmpty()) form.addQueryItem("client_secret", endpoints.clientSecret);
    QNetworkReply* reply = network_->post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRefreshed(reply); });
}

void CloudAccount::onRefreshed(QNetworkReply* reply)
{
    reply->deleteLater();
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
    const QString token = o.value("access_token").toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::vector<TokenCallback> waiting;
    waiting.swap(waiting_);
    if (reply->error() != QNetworkReply::NoError || token.isEmpty()) {
        qCWarning(lcCloud, "%s refused to renew the sign-in (HTTP %d)", qPrintable(serviceName_), status);
        for (auto& done : waiting) done({}, status);
        return;
    }
    OAuthTokens t = tokens_;
    t.accessToken = token;
    // A service that rotates refresh tokens sends the next one with the access token.
    const QString nextRefresh = o.value("refresh_token").toString();
    if (!nextRefresh.isEmpty()) t.refreshToken = nextRefresh;
    t.expiresAt = o.contains("expires_in")
                      ? QDateTime::currentDateTimeUtc().addSecs(qint64(o.value("expires_in").toDouble()))
                      : QDateTime();
    setTokens(t);
    for (auto& done : waiting) done(token, status);
}
