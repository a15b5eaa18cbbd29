/*
 * Runs one browser sign-in at a time over a loopback listener, then trades the returned code for
 * tokens. link() sets up the listener, state and verifier, and opens the browser. The browser's
 * request goes onConnection → onRequestBytes → takeCallback; acceptRedirect reaches takeCallback
 * directly. A code then goes exchange → onTokenReply; an error or missing code goes straight to
 * finishWith. Every ending runs through cancel(), which clears listener_, state_, verifier_,
 * exchange_ and the waiting browser page. isPending and isCallback read those same fields.
 */
#include "LoopbackOAuth.h"

#include "CloudReplies.h"
#include "kit/net/GuardedRequest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// A head that passes 8 KiB without its blank line is handled as finished, so it gets a 404 instead
// of growing the buffer further.
constexpr int kMaxRequestHead = 8 * 1024;
// Each accepted connection is aborted if no complete callback head arrives within 10 seconds.
constexpr int kRequestTimeoutMs = 10000;
const char* const kCallbackPath = "/";

QString randomText(int length)
{
    // 26 + 26 + 10 + 4 = 66 characters, so bounded(66) can reach every index from 0 to 65 and
    // never the terminating NUL.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QString v;
    for (int i = 0; i < length; ++i) v += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(66)]);
    return v;
}

// The response carries its Content-Length and asks the browser to close. disconnectFromHost lets
// the buffered bytes go out first, and the disconnected signal then deletes the socket.
void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& html)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(html.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + html);
    socket->disconnectFromHost();
}

} // namespace

LoopbackOAuth::LoopbackOAuth(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network), opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

// The destructor cancels, so a browser page still waiting is answered that the sign-in was
// stopped.
LoopbackOAuth::~LoopbackOAuth() { cancel(); }

QString LoopbackOAuth::makeCodeVerifier()
{
    // 64 characters from the unreserved set: 384 bits of randomness.
    return randomText(64);
}

QString LoopbackOAuth::codeChallenge(const QString& verifier)
{
    // SHA-256 gives 32 bytes. In base64url without padding they become 43 characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool LoopbackOAuth::link()
{
    // Ends any earlier flow first: its listener, its exchange and its waiting page.
    cancel();
    // Loopback only: the reply never listens on an outside address.
    listener_ = new QTcpServer(this);
    if (!listener_->listen(QHostAddress::LocalHost, 0)) {
        // Clears listener_ so isPending() is false after the failure.
        closeListener();
        emit failed(tr("Could not open a local port for the sign-in reply"));
        return false;
    }
    connect(listener_, &QTcpServer::newConnection, this, &LoopbackOAuth::onConnection);
    redirect_ = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(listener_->serverPort()).arg(kCallbackPath));
    state_ = randomText(32);
    verifier_ = makeCodeVerifier();

    // Values go in percent-encoded, so that none of them can break the query apart.
    QUrlQuery query(endpoints_.authorizeUrl);
    auto add = [&query](const QString& key, const QString& value) { query.addQueryItem(key, QUrl::toPercentEncoding(value)); };
    add("response_type", "code");
    add("client_id", endpoints_.clientId);
    add("redirect_uri", redirect_.toString());
    add("state", state_);
    add("code_challenge", codeChallenge(verifier_));
    add("code_challenge_method", "S256");
    // Extra parameters are added after the standard ones, through the same encoding.
    for (auto it = endpoints_.extraAuthorizeParameters.begin(); it != endpoints_.extraAuthorizeParameters.end(); ++it)
        add(it.key(), it.value().toString());
    QUrl authorize = endpoints_.authorizeUrl;
    authorize.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // A browser that cannot be started does not end the flow. It still returns true, and the
    // listener waits for the address to be opened by hand.
    if (!opener_(authorize)) emit browserUnavailable(authorize);
    return true;
}

// Empty once the listener is closed, including while the code is being exchanged.
QUrl LoopbackOAuth::redirectUrl() const { return listener_ ? redirect_ : QUrl(); }

bool LoopbackOAuth::isCallback(const QUrl& url) const
{
    // Scheme, host, port, path and state must all match. cancel() clears state_ and nulls
    // listener_, so nothing matches once a flow has ended.
    return listener_ && url.scheme() == "http" && url.host() == redirect_.host() && url.port() == redirect_.port() &&
           url.path() == QLatin1String(kCallbackPath) &&
           QUrlQuery(url).queryItemValue("state", QUrl::FullyDecoded) == state_;
}

bool LoopbackOAuth::acceptRedirect(const QUrl& url)
{
    if (!isCallback(url)) return false;
    takeCallback(url);
    return true;
}

void LoopbackOAuth::onConnection()
{
    // Takes every queued connection in one call. The listener_ check stops the loop if the
    // listener was closed.
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        socket->setParent(this);   // outlives the listener, which closes with the callback
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequestBytes(socket); });
        // The timer is a child of the socket, so it dies with the socket. Its name lets
        // onRequestBytes find it and stop it.
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("deadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        deadline->start(kRequestTimeoutMs);
    }
}

void LoopbackOAuth::onRequestBytes(QTcpSocket* socket)
{
    // Bytes pile up in the socket's "head" property across readyRead calls until the blank line
    // arrives.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0 && head.size() <= kMaxRequestHead) {
        socket->setProperty("head", head);
        return;
    }
    // One answer per connection: bytes arriving later are ignored.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // The request target is resolved against the redirect, so "/?code=…&state=…" becomes a full
    // address isCallback can compare. A target starting with "//" would resolve to another host,
    // which is why it is refused below.
    const QUrl url = redirect_.resolved(QUrl::fromEncoded(requestLine.value(1), QUrl::StrictMode));
    // A 404 leaves the pending flow exactly as it was.
    if (end < 0 || requestLine.value(0) != "GET" || requestLine.value(1).startsWith("//") || !isCallback(url)) {
        answer(socket, "404 Not Found", "<html><body>Not found</body></html>");
        return;
    }
    // The browser's page waits for the outcome: "linked" only once the code has become
    // tokens, and a failure says why.
    if (QTimer* deadline = socket->findChild<QTimer*>(QStringLiteral("deadline"))) deadline->stop();
    // Stopping the deadline and keeping the socket lets the page wait for the exchange to finish.
    callbackPage_ = socket;
    takeCallback(url);
}

void LoopbackOAuth::answerCallbackPage(const QString& failure)
{
    // Taken and cleared first, so a page is answered at most once. It is null when the redirect
    // came through acceptRedirect.
    QTcpSocket* socket = callbackPage_;
    callbackPage_ = nullptr;
    if (!socket) return;
    const QString page = failure.isEmpty() ? tr("Lumetta is linked. You can close this page.")
                                           : tr("Nothing was linked. You can close this page.");
    QByteArray body = "<p>" + page.toHtmlEscaped().toUtf8() + "</p>";
    if (!failure.isEmpty()) body += "<p>" + failure.toHtmlEscaped().toUtf8() + "</p>";
    answer(socket, "200 OK", "<html><head><title>Lumetta</title></head><body>" + body + "</body></html>");
}

void LoopbackOAuth::takeCallback(const QUrl& url)
{
    closeListener();   // once: whatever comes after is not the callback
    const QUrlQuery query(url);
    const QString error = query.queryItemValue("error", QUrl::FullyDecoded);
    const QString code = query.queryItemValue("code", QUrl::FullyDecoded);
    // The error is checked before the code, so a reply carrying both is treated as refused.
    if (!error.isEmpty()) {
        const QString description = query.queryItemValue("error_description", QUrl::FullyDecoded);
        finishWith(tr("Linking was refused: %1").arg(description.isEmpty() ? error : description));
    } else if (code.isEmpty()) {
        finishWith(tr("The sign-in reply carried no code; nothing was linked"));
    } else {
        // exchange_ is set before exchanging() fires, so isPending() is true inside its handlers.
        exchange(code);
        emit exchanging();
    }
}

void LoopbackOAuth::exchange(const QString& code)
{
    QUrlQuery form;
    form.addQueryItem("grant_type", "authorization_code");
    // The verifier is made only of unreserved characters, so unlike these values it is added
    // without encoding.
    form.addQueryItem("code", QUrl::toPercentEncoding(code));
    form.addQueryItem("redirect_uri", QUrl::toPercentEncoding(redirect_.toString()));
    form.addQueryItem("client_id", QUrl::toPercentEncoding(endpoints_.clientId));
    if (!endpoints_.clientSecret.isEmpty()) form.addQueryItem("client_secret", QUrl::toPercentEncoding(endpoints_.clientSecret));
    form.addQueryItem("code_verifier", verifier_);
    QNetworkRequest request(endpoints_.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = kit::net::send(*network_, "POST", request, form.toString(QUrl::FullyEncoded).toUtf8(), limits_);
    exchange_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onTokenReply(reply); });
}

void LoopbackOAuth::onTokenReply(QNetworkReply* reply)
{
    // Scheduled for deletion first, so every path below frees the reply.
    reply->deleteLater();
    if (exchange_ != reply) return;   // cancelled meanwhile
    exchange_ = nullptr;
    // 0 when no HTTP answer came at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    cloud_replies::Tokens answer;
    const QByteArray body = kit::net::body(reply);
    const bool ok = cloud_replies::parseTokenAnswer(body, QDateTime::currentDateTimeUtc(), &answer);
    if (reply->error() != QNetworkReply::NoError || status != 200 || !ok) {
        const QString refused = kit::net::refusal(reply);
        // The service's own reason when it gave one ("invalid_grant: the code has expired").
        const QString reason = cloud_replies::reasonOf(body, {"error_description", "error_summary", "error"});
        const QString answered = reason.isEmpty() ? QString::number(status) : QString("%1: %2").arg(status).arg(reason);
        // Order of preference: the guard's refusal, then the HTTP status with the service's reason
        // (for example "400: <reason>"), and only with no status the network error text.
        const QString why = !refused.isEmpty() ? refused : status ? answered : reply->errorString();
        finishWith(tr("The sign-in could not be completed (%1)").arg(why));
        return;
    }
    OAuthTokens t;
    t.accessToken = answer.accessToken;
    t.refreshToken = answer.refreshToken;
    t.expiresAt = answer.expiresAt;
    t.accountId = answer.accountId;
    // The page is answered as linked before cancel(); otherwise cancel() would answer it
    // "stopped".
    answerCallbackPage(QString());
    cancel();
    // linked() fires after cancel(), so handlers already see no pending flow.
    emit linked(t);
}

void LoopbackOAuth::finishWith(const QString& failure)
{
    // Same order as on success: page first, then cancel, then the signal.
    answerCallbackPage(failure);
    cancel();
    emit failed(failure);
}

void LoopbackOAuth::closeListener()
{
    if (!listener_) return;
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
}

void LoopbackOAuth::cancel()
{
    closeListener();
    state_.clear();
    verifier_.clear();
    // exchange_ is cleared before abort(). The finished signal that abort raises then fails the
    // exchange_ check in onTokenReply and reports nothing.
    if (QNetworkReply* reply = exchange_) {
        exchange_ = nullptr;
        reply->abort();
    }
    // Does nothing when no browser page is waiting.
    answerCallbackPage(tr("The sign-in was stopped."));
}
