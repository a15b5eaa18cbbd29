#pragma once
// Linking an account by OAuth 2 authorization code with PKCE (RFC 7636), the person signing
// in in their own browser and the browser coming back to a one-shot listener on 127.0.0.1.
//
// link() opens the listener on a free loopback port, makes a fresh state and code verifier,
// and hands the authorisation address to the browser opener. The redirect comes back to the
// listener (or through acceptRedirect(), for a redirect delivered some other way); a reply
// whose port, path or state does not match the pending flow, or that carries an error, links
// nothing and is reported through failed(). A matching code is exchanged at the token
// address together with the verifier; linked() then delivers the tokens.
//
// The flow and the listener come from Qt Network Authorization; PKCE is added to the
// parameters it sends. Tokens and codes are never logged.
#include "TokenFile.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;

struct OAuthEndpoints {
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QString clientId;
    QString clientSecret;                    // may be empty for a public client
    QVariantMap extraAuthorizeParameters;    // e.g. token_access_type=offline
};

class LoopbackOAuth : public QObject {
    Q_OBJECT
public:
    using BrowserOpener = std::function<void(const QUrl&)>;

    LoopbackOAuth(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~LoopbackOAuth() override;

    void setEndpoints(const OAuthEndpoints& endpoints) { endpoints_ = endpoints; }
    const OAuthEndpoints& endpoints() const { return endpoints_; }
    // The default opens the desktop's browser; tests take the address instead.
    void setBrowserOpener(BrowserOpener opener) { opener_ = std::move(opener); }

    // Starts a new flow (a pending one is dropped). False when no loopback port could be had.
    bool link();
    bool isPending() const { return flow_ != nullptr; }
    // The redirect address of the pending flow, http://127.0.0.1:<port>/ (empty when none).
    QUrl redirectUrl() const;
    // Accepts a redirect for the pending flow; false (and failed()) when it is not one.
    bool acceptRedirect(const QUrl& url);
    void cancel();

    // PKCE helpers (RFC 7636, S256).
    static QString makeCodeVerifier();
    static QString codeChallenge(const QString& verifier);

signals:
    void linked(const OAuthTokens& tokens);
    void failed(const QString& reason);

private:
    void onCallback(const QVariantMap& values);
    void onTokenReply(QNetworkReply* reply);
    void finishWith(const QString& failure);

    QNetworkAccessManager* network_;
    OAuthEndpoints endpoints_;
    BrowserOpener opener_;
    QOAuth2AuthorizationCodeFlow* flow_ = nullptr;
    QOAuthHttpServerReplyHandler* listener_ = nullptr;
    QString verifier_;
    bool exchanging_ = false;
};
