/*
 * Talks to the Creative Cloud service over HTTP: sign-in through the loopback OAuth flow of a
 * CloudAccount, listing the root folder, and uploading files through FileTransfers. Each upload
 * handle is a key in uploads_, which holds the handle's callbacks and the id of its transfer. A
 * handle stays in uploads_ from createFile until endUpload removes it and schedules its deletion,
 * and every lookup by transfer id goes through uploadOf. Upload failures are reported after the
 * call that caused them has returned, and a 401 from the service signs the client out.
 */
#include "HttpCreativeCloudClient.h"
#include "kit/LogCategories.h"
#include "AppPaths.h"

#include "CloudReplies.h"
#include "ServiceError.h"
#include "ServiceUrl.h"
#include "kit/net/GuardedRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

CreativeCloudConfig CreativeCloudConfig::fromEnvironment()
{
    CreativeCloudConfig c;
    // No default address: an unset setting gives an empty URL, which signIn refuses as
    // unavailable.
    c.apiBase = QUrl(QString::fromStdString(apppaths::setting("LUMETTA_CC_API_URL")));
    c.authBase = QUrl(QString::fromStdString(apppaths::setting("LUMETTA_CC_AUTH_URL")));
    c.tokenPath = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("lumetta/creativecloud-tokens.json"));
    return c;
}

HttpCreativeCloudClient::HttpCreativeCloudClient(const CreativeCloudConfig& config, QObject* parent)
    : CreativeCloudClient(parent),
      config_(config),
      account_(new CloudAccount(QStringLiteral("Creative Cloud"), config.tokenPath, this)),
      transfers_(new FileTransfers(this))
{
    account_->setStallTimeoutMs(config_.stallTimeoutMs);
    // Progress stays below 1: with 10 of 10 bytes sent it reports 0.999, and 1.0 comes only from
    // finishUpload on success. A total of 0 or less, meaning an unknown size, reports nothing.
    connect(transfers_, &FileTransfers::progress, this, [this](quint64 request, qint64 sent, qint64 total) {
        CreativeCloudUpload* upload = uploadOf(request);
        if (!upload || total <= 0) return;
        const auto& progress = uploads_[upload].callbacks.progress;
        if (progress) progress(qMin(0.999, double(sent) / double(total)));
    });
    connect(transfers_, &FileTransfers::finished, this, &HttpCreativeCloudClient::finishUpload);
}

HttpCreativeCloudClient::~HttpCreativeCloudClient()
{
    // The transfers (a child) abort what still runs as they go.
    for (auto& [upload, running] : uploads_) delete upload;
}

CreativeCloudUpload* HttpCreativeCloudClient::uploadOf(quint64 request) const
{
    // An upload whose transfer has not started holds request 0, which never matches; the scan is
    // linear over the running uploads.
    for (const auto& [upload, running] : uploads_)
        if (request != 0 && running.request == request) return upload;
    return nullptr;
}

QUrl HttpCreativeCloudClient::apiUrl(const QString& pathAndQuery) const { return serviceUrl(config_.apiBase, pathAndQuery); }

// Sets the endpoints that the link() call in signIn then uses.
void HttpCreativeCloudClient::setClientId(const QString& clientId, const QString& clientSecret, bool signUpAllowed)
{
    signUpAllowed_ = signUpAllowed;
    OAuthEndpoints e;
    e.authorizeUrl = serviceUrl(config_.authBase, "/oauth/authorize");
    e.tokenUrl = serviceUrl(config_.authBase, "/oauth/token");
    e.clientId = clientId;
    e.clientSecret = clientSecret;
    e.extraAuthorizeParameters.insert("signup", signUpAllowed ? "1" : "0");
    oauth()->setEndpoints(e);
}

void HttpCreativeCloudClient::signIn(std::function<void()> success, std::function<void(const CreativeCloudError&)> error)
{
    // A relative auth address is refused too, since the authorize and token addresses are built on
    // it.
    if (!config_.apiBase.isValid() || !config_.authBase.isValid() || config_.authBase.isRelative()) {
        // Said after the caller returns, as every other outcome of a sign-in.
        QMetaObject::invokeMethod(this, [error] {
            if (error) error({0, tr("Creative Cloud is not available: no service address is configured")});
        }, Qt::QueuedConnection);
        return;
    }
    // Dropping this client's earlier connections to the flow keeps a repeated signIn from calling
    // the callbacks of the previous one.
    oauth()->disconnect(this);
    connect(oauth(), &LoopbackOAuth::linked, this, [this, success](const OAuthTokens& t) {
        account_->setTokens(t);
        // Signed in once the account is known by name (or could not be asked for it).
        account_->requestAccountName("GET", apiUrl("/v1/account"), [this, success](const QString& name) {
            accountName_ = name;
            if (success) success();
        });
    });
    connect(oauth(), &LoopbackOAuth::exchanging, this, &CreativeCloudClient::signInExchanging);
    connect(oauth(), &LoopbackOAuth::failed, this, [error](const QString& reason) {
        qCWarning(lcCloud, "Creative Cloud sign-in failed: %s", qPrintable(reason));
        if (error) error({0, reason});
    });
    // Without a browser the sign-in still waits for its reply: the person is given the address.
    connect(oauth(), &LoopbackOAuth::browserUnavailable, this, [error](const QUrl& address) {
        qCWarning(lcCloud, "Creative Cloud sign-in: no browser could be opened");
        if (error)
            error({0, tr("No web browser could be opened to sign in to Creative Cloud. Open this address in a browser:") +
                          "\n\n" + address.toString(QUrl::FullyEncoded)});
    });
    oauth()->link();
}

void HttpCreativeCloudClient::signOut()
{
    // Clears only local state, the pending link and the stored tokens; nothing is sent to the
    // service.
    accountName_.clear();
    oauth()->cancel();
    account_->setTokens({});
}

CreativeCloudError HttpCreativeCloudClient::noTokenError(int status)
{
    // Status 0 means no renewal answer came. When not signed in at all, the caller gets 401, as
    // for an ended sign-in; otherwise the renewal failure text is shown.
    if (status == 0 && !isSignedIn()) return {401, tr("Not signed in to Creative Cloud")};
    if (status == 0) return {0, tr("Could not renew the Creative Cloud sign-in: %1").arg(account_->renewalFailure())};
    // The refresh token itself was turned down: the sign-in is gone.
    if (status == 400 || status == 401) {
        signOut();
        return {401, tr("Creative Cloud ended the sign-in; please sign in again")};
    }
    // Any other refusal, for example 500, keeps the sign-in and carries the status.
    return {status, tr("Could not renew the Creative Cloud sign-in: %1").arg(account_->renewalFailure())};
}

CreativeCloudError HttpCreativeCloudClient::errorOf(QNetworkReply* reply, const QByteArray& body)
{
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            serviceErrorText(QStringLiteral("Creative Cloud"), reply, body, {QStringLiteral("message")})};
}

void HttpCreativeCloudClient::rootFolder(int orderField, int orderDirection,
                                         std::function<void(const CreativeCloudFolder&, const CreativeCloudError&)> done)
{
    // The sort order and direction go into the query as numbers.
    const QUrl url = apiUrl(QStringLiteral("/v1/files/?order=%1&direction=%2").arg(orderField).arg(orderDirection));
    account_->withAccessToken([this, url, done](const QString& token, int status) {
        if (token.isEmpty()) return done({}, noTokenError(status));
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = kit::net::send(*account_->network(), "GET", request, QByteArray(),
                                              account_->jsonLimits());
        connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
            reply->deleteLater();
            const QByteArray body = kit::net::body(reply);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only 200 counts as success, and a network error fails the call even with that
            // status.
            if (status != 200 || reply->error() != QNetworkReply::NoError) {
                const CreativeCloudError error = errorOf(reply, body);
                if (status == 401) signOut();   // the sign-in is gone, whichever call finds out
                return done({}, error);
            }
            CreativeCloudFolder folder;
            // folderHref also fills the folder's name through the pointer; an empty href means the
            // reply held no usable folder.
            folder.href = cloud_replies::folderHref(body, &folder.name);
            if (folder.href.isEmpty()) return done({}, {status, tr("Creative Cloud answered without a usable folder")});
            done(folder, {});
        });
    });
}

CreativeCloudUpload* HttpCreativeCloudClient::createFile(const QString& name, const CreativeCloudFolder& folder,
                                                         const QString& localPath, const QString& contentType,
                                                         int collisionPolicy, CreativeCloudUploadCallbacks callbacks)
{
    // The handle is registered before the token is fetched, so cancelCreationRequest can find and
    // end it while the sign-in is being renewed.
    auto* upload = new CreativeCloudUpload(this);
    upload->name = name;
    uploads_[upload].callbacks = std::move(callbacks);

    // The name is percent-encoded into the path: "a b.psd" with no folder href becomes
    // /v1/files/a%20b.psd?collision=N.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
    const QString folderHref = folder.href.isEmpty() ? QStringLiteral("/files/") : folder.href;
    const QUrl url = apiUrl("/v1" + folderHref + encoded + QStringLiteral("?collision=%1").arg(collisionPolicy));
    account_->withAccessToken([this, upload, localPath, url, contentType](const QString& token, int status) {
        if (!uploads_.count(upload)) return;   // cancelled while the sign-in was renewed
        if (token.isEmpty()) return failLater(upload, noTokenError(status));
        startUpload(upload, token, localPath, url, contentType);
    });
    return upload;
}

void HttpCreativeCloudClient::startUpload(CreativeCloudUpload* upload, const QString& token, const QString& localPath,
                                          const QUrl& url, const QString& contentType)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return failLater(upload, {0, tr("The file to upload cannot be read: %1").arg(localPath)});
    const qint64 size = file.size();
    file.close();
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, size);
    // Storing the transfer id lets uploadOf route progress and the finish to this upload, and lets
    // a cancel abort it.
    uploads_[upload].request =
        transfers_->start("PUT", request, localPath, 0, size, {kit::net::kJsonReplyBytes, config_.stallTimeoutMs, 0});
}

void HttpCreativeCloudClient::failLater(CreativeCloudUpload* upload, const CreativeCloudError& error)
{
    // Reported after the caller has the handle, as every other outcome is.
    QMetaObject::invokeMethod(this, [this, upload, error] {
        auto it = uploads_.find(upload);
        if (it == uploads_.end()) return;
        auto report = it->second.callbacks.error;
        endUpload(upload);
        if (report) report(error);
    }, Qt::QueuedConnection);
}

void HttpCreativeCloudClient::finishUpload(quint64 request, const TransferOutcome& outcome)
{
    CreativeCloudUpload* upload = uploadOf(request);
    if (!upload) return;   // cancelled meanwhile
    // The callbacks are copied and the upload ended before any of them runs, so a callback that
    // looks the handle up finds it gone.
    const CreativeCloudUploadCallbacks callbacks = uploads_[upload].callbacks;
    const int status = outcome.status;
    endUpload(upload);
    // Success needs 200 or 201 and no network error; progress then reports 1.0 before completion.
    if ((status == 200 || status == 201) && outcome.error == QNetworkReply::NoError) {
        if (callbacks.progress) callbacks.progress(1.0);
        if (callbacks.completion) callbacks.completion();
        return;
    }
    const CreativeCloudError error{status, serviceErrorText(QStringLiteral("Creative Cloud"), outcome, {QStringLiteral("message")})};
    qCWarning(lcCloud, "Creative Cloud upload failed: %s", qPrintable(error.text));
    // A 401 ends the sign-in before the error callback runs.
    if (status == 401) signOut();
    if (callbacks.error) callbacks.error(error);
}

// Does nothing for a handle that has already ended. The handle is deleted later, so a caller still
// holding it in this turn of the event loop does not see it vanish.
void HttpCreativeCloudClient::endUpload(CreativeCloudUpload* upload)
{
    auto it = uploads_.find(upload);
    if (it == uploads_.end()) return;
    uploads_.erase(it);
    upload->deleteLater();
}

void HttpCreativeCloudClient::cancelCreationRequest(CreativeCloudUpload* upload)
{
    auto it = uploads_.find(upload);
    if (it == uploads_.end()) return;
    const auto cancellation = it->second.callbacks.cancellation;
    // An upload still waiting for its token has no transfer to abort; either way the cancellation
    // callback runs instead of the error one.
    if (it->second.request) transfers_->abort(it->second.request);
    endUpload(upload);
    if (cancellation) cancellation();
}
