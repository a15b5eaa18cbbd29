#include "LoopbackOAuth.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QUrlQuery>

LoopbackOAuth::LoopbackOAuth(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // Token answers are watched here too: the flow itself drops a failed exchange silently.
    connect(network_, &QNetworkAccessManager::finished, this, &LoopbackOAuth::onTokenReply);
}

LoopbackOAuth::~LoopbackOAuth() { cancel(); }

QString LoopbackOAuth::makeCodeVerifier()
{
    // 64 characters from the unreserved set: 384 bits of randomness.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QString v;
    for (int i = 0; i < 64; ++i) v += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(66)]);
    return v;
}

QString LoopbackOAuth::codeChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool LoopbackOAuth::link()
{
    cancel();
    // Loopback only: the reply never listens on an outside address.
    listener_ = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
    if (!listener_->isListening()) {
        delete listener_;
        listener_ = nullptr;
        emit failed(tr("Could not open a local port for the sign-in reply"));
        return false;
    }
    listener_->setCallbackText(tr("Lumetta is linked. You can close this page."));
    flow_ = new QOAuth2AuthorizationCodeFlow(network_, this);
    flow_->setAuthorizationUrl(endpoints_.authorizeUrl);
    flow_->setAccessTokenUrl(endpoints_.tokenUrl);
    flow_->setClientIdentifier(endpoints_.clientId);
    flow_->setClientIdentifierSharedKey(endpoints_.clientSecret);
    verifier_ = makeCodeVerifier();
    const QString challenge = codeChallenge(verifier_);
    const QVariantMap extra = endpoints_.extraAuthorizeParameters;
    const QString verifier = verifier_;
    flow_->setModifyParametersFunction([challenge, verifier, extra](QAbstractOAuth::Stage stage,
                                                                   QMultiMap<QString, QVariant>* p) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            p->insert("code_challenge", challenge);
            p->insert("code_challenge_method", "S256");
            for (auto it = extra.begin(); it != extra.end(); ++it) p->insert(it.key(), it.value());
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            p->insert("code_verifier", verifier);
        }
    });
    // Checked before the flow sees the reply, so that every mismatch is reported.
    connect(listener_, &QAbstractOAuthReplyHandler::callbackReceived, this, &LoopbackOAuth::onCallback);
    flow_->setReplyHandler(listener_);
    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) { opener_(url); });
    connect(flow_, &QAbstractOAuth::granted, this, [this] {
        OAuthTokens t;
        t.accessToken = flow_->token();
        t.refreshToken = flow_->refreshToken();
        t.expiresAt = flow_->expirationAt();
        t.accountId = flow_->extraTokens().value("account_id").toString();
        cancel();
        emit linked(t);
    });
    flow_->grant();
    return true;
}

QUrl LoopbackOAuth::redirectUrl() const
{
    return listener_ ? QUrl(listener_->callback()) : QUrl();
}

bool LoopbackOAuth::acceptRedirect(const QUrl& url)
{
    if (!listener_) return false;
    const QUrl expected = redirectUrl();
    auto trimmed = [](QString path) {
        while (path.endsWith('/')) path.chop(1);
        return path;
    };
    const bool matches = url.scheme() == "http" && url.host() == expected.host() &&
                         url.port() == expected.port() && trimmed(url.path()) == trimmed(expected.path());
    if (!matches) {
        finishWith(tr("The sign-in reply came to the wrong address; nothing was linked"));
        return false;
    }
    QVariantMap values;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) values.insert(item.first, item.second);
    // The same path as a reply that reached the listener.
    emit listener_->callbackReceived(values);
    return true;
}

void LoopbackOAuth::onCallback(const QVariantMap& values)
{
    if (!flow_) return;
    if (values.contains("error")) {
        const QString text = values.value("error_description", values.value("error")).toString();
        finishWith(tr("Linking was refused: %1").arg(text));
    } else if (values.value("state").toString() != flow_->state()) {
        finishWith(tr("The sign-in reply does not belong to this request; nothing was linked"));
    } else if (values.value("code").toString().isEmpty()) {
        finishWith(tr("The sign-in reply carried no code; nothing was linked"));
    } else {
        exchanging_ = true;   // the flow now exchanges the code
    }
}

void LoopbackOAuth::onTokenReply(QNetworkReply* reply)
{
    if (!flow_ || !exchanging_ || reply->url().adjusted(QUrl::RemoveQuery) != endpoints_.tokenUrl.adjusted(QUrl::RemoveQuery))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        finishWith(tr("The sign-in could not be completed (%1)").arg(status ? QString::number(status) : reply->errorString()));
    }
}

void LoopbackOAuth::finishWith(const QString& failure)
{
    cancel();
    emit failed(failure);
}

void LoopbackOAuth::cancel()
{
    exchanging_ = false;
    verifier_.clear();
    if (flow_) {
        flow_->disconnect(this);
        flow_->setReplyHandler(nullptr);
        flow_->deleteLater();
        flow_ = nullptr;
    }
    if (listener_) {
        listener_->disconnect();
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
}
