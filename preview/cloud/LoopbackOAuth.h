#pragma once
// Linking an account by OAuth 2 authorization code with PKCE (RFC 7636), the person signing
// in in their own browser and the browser coming back to a one-shot listener on 127.0.0.1.
//
// link() opens the listener on a free loopback port, makes a fresh state and code verifier,
// and hands the authorisation address to the browser opener; when no browser can be started,
// browserUnavailable() gives the address for the person to open themselves (the listener
// keeps waiting for the reply). The listener answers only the
// callback: a GET of exactly the callback path ("/") whose state is the pending flow's, and
// only once; every other request (the favicon a browser asks for next, a stray or forged
// reply) gets 404 and leaves the flow as it was. A redirect delivered some other way goes
// through acceptRedirect() under the same rule. The callback ends the flow: an error in it,
// or no code, is reported through failed(); a code is exchanged at the token address with
// the verifier (through the guarded requests of kit/net; exchanging() says it began), and
// linked() delivers the tokens. The browser's page is answered only then: "Lumetta is
// linked" once the tokens are there, else that nothing was linked, and why.
//
// Another local user can read the authorisation address (and so the state) from the
// browser's arguments, and could answer with a code of their own account: the clients
// therefore name the account that was linked, for the person to see.
//
// Tokens and codes are never logged.
#include "TokenFile.h"
#include "kit/net/GuardedRequest.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;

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
    // Opens the address in the person's browser; false when none could be started.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    LoopbackOAuth(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~LoopbackOAuth() override;

    void setEndpoints(const OAuthEndpoints& endpoints) { endpoints_ = endpoints; }
    const OAuthEndpoints& endpoints() const { return endpoints_; }
    // The default opens the desktop's browser; tests take the address instead.
    void setBrowserOpener(BrowserOpener opener) { opener_ = std::move(opener); }
    void setLimits(const kit::net::Limits& limits) { limits_ = limits; }   // of the code exchange

    // Starts a new flow (a pending one is dropped). False when no loopback port could be had.
    bool link();
    bool isPending() const { return listener_ != nullptr || exchange_ != nullptr; }
    // The redirect address of the pending flow, http://127.0.0.1:<port>/ (empty when none).
    QUrl redirectUrl() const;
    // Takes the callback of the pending flow: true when the address was it (the flow then
    // goes on as from the listener); false, and nothing changes, when it was not.
    bool acceptRedirect(const QUrl& url);
    void cancel();

    // PKCE helpers (RFC 7636, S256).
    static QString makeCodeVerifier();
    static QString codeChallenge(const QString& verifier);

signals:
    // The callback came with a code, which is being exchanged for tokens.
    void exchanging();
    void linked(const OAuthTokens& tokens);
    void failed(const QString& reason);
    // No browser could be started for the sign-in: the address to open by hand.
    void browserUnavailable(const QUrl& address);

private:
    void onConnection();
    void onRequestBytes(QTcpSocket* socket);
    bool isCallback(const QUrl& url) const;
    void takeCallback(const QUrl& url);
    void exchange(const QString& code);
    void onTokenReply(QNetworkReply* reply);
    void closeListener();
    void finishWith(const QString& failure);
    // The browser's callback page: linked (no failure), or not and why.
    void answerCallbackPage(const QString& failure);

    QNetworkAccessManager* network_;
    OAuthEndpoints endpoints_;
    BrowserOpener opener_;
    QTcpServer* listener_ = nullptr;
    QUrl redirect_;
    QString state_;
    QString verifier_;
    QPointer<QNetworkReply> exchange_;
    QPointer<QTcpSocket> callbackPage_;   // the browser's callback, answered with the outcome
    kit::net::Limits limits_;
};
