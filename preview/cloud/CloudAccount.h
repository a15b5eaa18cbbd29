#pragma once
// One linked cloud account: its network access, its browser sign-in (LoopbackOAuth), its
// tokens and the file they are kept in (TokenFile). Each cloud client holds one.
//
// withAccessToken() hands out a usable access token. When the token has expired and a
// refresh token is there, it is renewed first at the sign-in's token address (form:
// grant_type=refresh_token, refresh_token, client_id, client_secret) and the renewed tokens
// are kept at once; calls that arrive meanwhile wait for the same renewal. A renewal that
// fails keeps the tokens as they were: whether the account is gone is the caller's call.
// Like every request of the clients, the renewal goes through kit/net's guard (no redirect
// to another site, a reply of at most 1 MiB, a stall timeout and a deadline).
//
// requestAccountName() asks the service who the linked account is (the address and verb
// are the service's), so that a person sees which account their exports go to.
#include "LoopbackOAuth.h"
#include "TokenFile.h"
#include "kit/net/GuardedRequest.h"

#include <QObject>
#include <QString>
#include <QUrl>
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

    // The limits of the account's small JSON calls (renewal, account name, the sign-in's code
    // exchange, the clients' own calls): 1 MiB, and no answer within the stall timeout ends
    // the call, however slowly bytes come.
    void setStallTimeoutMs(int ms);
    const kit::net::Limits& jsonLimits() const { return jsonLimits_; }

    // Keeps the tokens in the token file; empty tokens remove it.
    void setTokens(const OAuthTokens& tokens);
    void withAccessToken(TokenCallback done);
    // Why the last renewal failed, for a person (empty when it did not).
    const QString& renewalFailure() const { return renewalFailure_; }
    // Calls back with the linked account's name, or an empty one when it could not be had.
    void requestAccountName(const QByteArray& verb, const QUrl& url, std::function<void(const QString& name)> done);

signals:
    void linkedChanged(bool linked);

private:
    void onRefreshed(QNetworkReply* reply);

    QString serviceName_;
    QNetworkAccessManager* network_;
    LoopbackOAuth* oauth_;
    TokenFile tokenFile_;
    OAuthTokens tokens_;
    kit::net::Limits jsonLimits_;
    QString renewalFailure_;
    std::vector<TokenCallback> waiting_;   // callers of a renewal that is running
};
