#pragma once
// One linked cloud account: its network access, its browser sign-in (LoopbackOAuth), its
// tokens and the file they are kept in (TokenFile). Each cloud client holds one.
//
// withAccessToken() hands out a usable access token. When the token has expired and a
// refresh token is there, it is renewed first at the sign-in's token address (form:
// grant_type=refresh_token, refresh_token, client_id, client_secret) and the renewed tokens
// are kept at once; calls that arrive meanwhile wait for the same renewal. A renewal that
// fails keeps the tokens as they were: whether the account is gone is the caller's call.
#include "LoopbackOAuth.h"
#include "TokenFile.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

class CloudAccount : public QObject {
    Q_OBJECT
public:
    // What withAccessToken() hands back: a token, or an empty one with the HTTP status the
    // service refused the renewal with (0 when it could not be reached or nothing is linked).
    using TokenCallback = std::function<void(const QString& token, int status)>;

    // serviceName names the service in the log ("Dropbox").
    CloudAccount(const QString& serviceName, const QString& tokenPath, QObject* parent = nullptr);

    QNetworkAccessManager* network() const { return network_; }
    LoopbackOAuth* oauth() const { return oauth_; }
    const OAuthTokens& tokens() const { return tokens_; }
    bool isLinked() const { return !tokens_.isEmpty(); }

    // Keeps the tokens in the token file; empty tokens remove it.
    void setTokens(const OAuthTokens& tokens);
    void withAccessToken(TokenCallback done);

signals:
    void linkedChanged(bool linked);

private:
    void onRefreshed(QNetworkReply* reply);

    QString serviceName_;
    QNetworkAccessManager* network_;
    LoopbackOAuth* oauth_;
    TokenFile tokenFile_;
    OAuthTokens tokens_;
    std::vector<TokenCallback> waiting_;   // callers of a renewal that is running
};
