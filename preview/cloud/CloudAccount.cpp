/*
 * Keeps one cloud service's OAuth sign-in. Tokens are loaded from the token file at construction,
 * saved or removed on every change, and linkedChanged is emitted when the linked state flips.
 * withAccessToken hands out the access token and renews it first with the refresh token once it
 * has expired. Callers that arrive during a renewal are queued and all answered from one reply.
 * requestAccountName builds on it to make one authorised request.
 */
#include "CloudAccount.h"
#include "kit/LogCategories.h"

#include "CloudReplies.h"
#include "ServiceError.h"
#include "kit/net/GuardedRequest.h"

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

void CloudAccount::setStallTimeoutMs(int ms)
{
    // The same limit serves as both timeouts and is passed on to the OAuth helper, so sign-in and
    // renewal share it.
    jsonLimits_ = {kit::net::kJsonReplyBytes, ms, ms};
    oauth_->setLimits(jsonLimits_);
}

void CloudAccount::setTokens(const OAuthTokens& tokens)
{
    // Compared afterwards, so linkedChanged is emitted only on a real change.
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
    // With no tokens, the callback gets an empty token and status 0.
    if (tokens_.isEmpty()) return done({}, 0);
    const OAuthEndpoints& endpoints = oauth_->endpoints();
    // An expired token is still handed out, with 200, when there is no refresh token or no token
    // URL to renew it at.
    if (!tokens_.isExpired(QDateTime::currentDateTimeUtc()) || tokens_.refreshToken.isEmpty() ||
        !endpoints.tokenUrl.isValid())
        return done(tokens_.accessToken, 200);

    waiting_.push_back(std::move(done));
    // Later callers only queue; the first reply answers them all.
    if (waiting_.size() > 1) return;   // the renewal is already on its way
    QNetworkRequest request(endpoints.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("refresh_token", tokens_.refreshToken);
    form.addQueryItem("client_id", endpoints.clientId);
    if (!endpoints.clientSecret.isEmpty()) form.addQueryItem("client_secret", endpoints.clientSecret);
    QNetworkReply* reply = kit::net::send(*network_, "POST", request, form.toString(QUrl::FullyEncoded).toUtf8(), jsonLimits_);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRefreshed(reply); });
}

void CloudAccount::onRefreshed(QNetworkReply* reply)
{
    reply->deleteLater();
    cloud_replies::Tokens answer;
    const bool ok = cloud_replies::parseTokenAnswer(kit::net::body(reply), QDateTime::currentDateTimeUtc(), &answer);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::vector<TokenCallback> waiting;
    // Taken out before any callback runs, so a callback that asks again starts a new renewal.
    waiting.swap(waiting_);
    renewalFailure_.clear();
    if (reply->error() != QNetworkReply::NoError || !ok) {
        renewalFailure_ = serviceErrorText(serviceName_, reply, QByteArray(), {});
        qCWarning(lcCloud, "%s refused to renew the sign-in: %s", qPrintable(serviceName_), qPrintable(renewalFailure_));
        // Every waiter gets an empty token; the status is whatever the reply carried, and 0 when
        // there was no HTTP answer.
        for (auto& done : waiting) done({}, status);
        return;
    }
    OAuthTokens t = tokens_;
    t.accessToken = answer.accessToken;
    // A service that rotates refresh tokens sends the next one with the access token.
    if (!answer.refreshToken.isEmpty()) t.refreshToken = answer.refreshToken;
    t.expiresAt = answer.expiresAt;
    // Goes through setTokens, so the renewed tokens are saved to the token file.
    setTokens(t);
    for (auto& done : waiting) done(t.accessToken, status);
}

void CloudAccount::requestAccountName(const QByteArray& verb, const QUrl& url, std::function<void(const QString&)> done)
{
    withAccessToken([this, verb, url, done](const QString& token, int) {
        // Without a token nothing is sent, and done gets an empty name.
        if (token.isEmpty()) return done({});
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = kit::net::send(*network_, verb, request, QByteArray(), jsonLimits_);
        connect(reply, &QNetworkReply::finished, this, [reply, done] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Any status other than 200 gives an empty name.
            done(status == 200 ? cloud_replies::accountName(kit::net::body(reply)) : QString());
        });
    });
}
