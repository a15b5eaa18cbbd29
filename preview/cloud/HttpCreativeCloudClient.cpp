#include "HttpCreativeCloudClient.h"

#include "ServiceUrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {
CreativeCloudClient* g_shared = nullptr;

} // namespace

CreativeCloudClient* CreativeCloudClient::sharedClient()
{
    if (!g_shared) g_shared = new HttpCreativeCloudClient(CreativeCloudConfig::fromEnvironment());
    return g_shared;
}

void CreativeCloudClient::setSharedClient(CreativeCloudClient* client)
{
    if (g_shared == client) return;
    delete g_shared;
    g_shared = client;
}

CreativeCloudConfig CreativeCloudConfig::fromEnvironment()
{
    CreativeCloudConfig c;
    c.apiBase = QUrl(qEnvironmentVariable("LUMETTA_CC_API_URL"));
    c.authBase = QUrl(qEnvironmentVariable("LUMETTA_CC_AUTH_URL"));
    c.tokenPath = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("lumetta/creativecloud-tokens.json"));
    return c;
}

HttpCreativeCloudClient::HttpCreativeCloudClient(const CreativeCloudConfig& config, QObject* parent)
    : CreativeCloudClient(parent),
      config_(config),
      network_(new QNetworkAccessManager(this)),
      oauth_(new LoopbackOAuth(network_, this)),
      tokenFile_(config.tokenPath)
{
    tokens_ = tokenFile_.load();
}

HttpCreativeCloudClient::~HttpCreativeCloudClient()
{
    if (g_shared == this) g_shared = nullptr;
    for (auto& [upload, running] : uploads_) {
        if (running.reply) {
            running.reply->disconnect(this);
            running.reply->abort();
        }
        delete upload;
    }
}

QUrl HttpCreativeCloudClient::apiUrl(const QString& pathAndQuery) const { return serviceUrl(config_.apiBase, pathAndQuery); }

void HttpCreativeCloudClient::setClientId(const QString& clientId, const QString& clientSecret, bool signUpAllowed)
{
    signUpAllowed_ = signUpAllowed;
    OAuthEndpoints e;
    e.authorizeUrl = serviceUrl(config_.authBase, "/oauth/authorize");
    e.tokenUrl = serviceUrl(config_.authBase, "/oauth/token");
    e.clientId = clientId;
    e.clientSecret = clientSecret;
    e.extraAuthorizeParameters.insert("signup", signUpAllowed ? "1" : "0");
    oauth_->setEndpoints(e);
}

void HttpCreativeCloudClient::signIn(std::function<void()> success, std::function<void(const CreativeCloudError&)> error)
{
    if (!config_.apiBase.isValid() || !config_.authBase.isValid() || config_.authBase.isRelative()) {
        // Said after the caller returns, as every other outcome of a sign-in.
        QMetaObject::invokeMethod(this, [error] {
            if (error) error({0, tr("Creative Cloud is not available: no service address is configured")});
        }, Qt::QueuedConnection);
        return;
    }
    oauth_->disconnect(this);
    connect(oauth_, &LoopbackOAuth::linked, this, [this, success](const OAuthTokens& t) {
        tokens_ = t;
        if (!tokenFile_.save(tokens_)) qWarning("Could not keep the Creative Cloud sign-in");
        if (success) success();
    });
    connect(oauth_, &LoopbackOAuth::failed, this, [error](const QString& reason) {
        qWarning("Creative Cloud sign-in failed: %s", qPrintable(reason));
        if (error) error({0, reason});
    });
    oauth_->link();
}

void HttpCreativeCloudClient::signOut()
{
    oauth_->cancel();
    tokens_ = {};
    tokenFile_.remove();
}

CreativeCloudError HttpCreativeCloudClient::errorOf(QNetworkReply* reply, const QByteArray& body)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 && reply->error() == QNetworkReply::OperationCanceledError)
        return {0, tr("Creative Cloud stopped answering; the upload was abandoned")};
    if (status == 0) return {0, tr("Could not reach Creative Cloud: %1").arg(reply->errorString())};
    QString detail = QJsonDocument::fromJson(body).object().value("message").toString();
    if (detail.isEmpty()) detail = QString::fromUtf8(body.left(300)).simplified();
    if (detail.isEmpty()) detail = reply->errorString();
    return {status, tr("Creative Cloud error %1: %2").arg(status).arg(detail)};
}

void HttpCreativeCloudClient::rootFolder(int orderField, int orderDirection,
                                         std::function<void(const CreativeCloudFolder&, const CreativeCloudError&)> done)
{
    QNetworkRequest request(apiUrl(QStringLiteral("/v1/files/?order=%1&direction=%2").arg(orderField).arg(orderDirection)));
    request.setRawHeader("Authorization", "Bearer " + tokens_.accessToken.toUtf8());
    request.setTransferTimeout(config_.stallTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) return done({}, errorOf(reply, body));
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        CreativeCloudFolder folder{o.value("href").toString(), o.value("name").toString()};
        if (!folder.href.startsWith('/') || !folder.href.endsWith('/'))
            return done({}, {status, tr("Creative Cloud answered without a usable folder")});
        done(folder, {});
    });
}

CreativeCloudUpload* HttpCreativeCloudClient::createFile(const QString& name, const CreativeCloudFolder& folder,
                                                         const QString& localPath, const QString& contentType,
                                                         int collisionPolicy, CreativeCloudUploadCallbacks callbacks)
{
    auto* upload = new CreativeCloudUpload(this);
    upload->name = name;
    Running& running = uploads_[upload];
    running.callbacks = std::move(callbacks);

    auto* file = new QFile(localPath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        // Reported after the caller has the handle, as every other outcome is.
        QMetaObject::invokeMethod(this, [this, upload, localPath] {
            auto it = uploads_.find(upload);
            if (it == uploads_.end()) return;
            auto error = it->second.callbacks.error;
            endUpload(upload);
            if (error) error({0, tr("The file to upload cannot be read: %1").arg(localPath)});
        }, Qt::QueuedConnection);
        return upload;
    }
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
    const QString folderHref = folder.href.isEmpty() ? QStringLiteral("/files/") : folder.href;
    QNetworkRequest request(apiUrl("/v1" + folderHref + encoded + QStringLiteral("?collision=%1").arg(collisionPolicy)));
    request.setRawHeader("Authorization", "Bearer " + tokens_.accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setTransferTimeout(config_.stallTimeoutMs);
    QNetworkReply* reply = network_->put(request, file);
    file->setParent(reply);
    running.reply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, [this, upload](qint64 sent, qint64 total) {
        auto it = uploads_.find(upload);
        if (it == uploads_.end() || total <= 0 || !it->second.callbacks.progress) return;
        it->second.callbacks.progress(qMin(0.999, double(sent) / double(total)));
    });
    connect(reply, &QNetworkReply::finished, this, [this, upload, reply] { finishUpload(upload, reply); });
    return upload;
}

void HttpCreativeCloudClient::finishUpload(CreativeCloudUpload* upload, QNetworkReply* reply)
{
    reply->deleteLater();
    auto it = uploads_.find(upload);
    if (it == uploads_.end()) return;
    const CreativeCloudUploadCallbacks callbacks = it->second.callbacks;
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    endUpload(upload);
    if (status == 200 || status == 201) {
        if (callbacks.progress) callbacks.progress(1.0);
        if (callbacks.completion) callbacks.completion();
        return;
    }
    const CreativeCloudError error = errorOf(reply, body);
    qWarning("Creative Cloud upload failed: %s", qPrintable(error.text));
    if (status == 401) signOut();
    if (callbacks.error) callbacks.error(error);
}

void HttpCreativeCloudClient::endUpload(CreativeCloudUpload* upload)
{
    auto it = uploads_.find(upload);
    if (it == uploads_.end()) return;
    if (it->second.reply) it->second.reply->disconnect(this);
    uploads_.erase(it);
    upload->deleteLater();
}

void HttpCreativeCloudClient::cancelCreationRequest(CreativeCloudUpload* upload)
{
    auto it = uploads_.find(upload);
    if (it == uploads_.end()) return;
    const auto cancellation = it->second.callbacks.cancellation;
    if (QNetworkReply* reply = it->second.reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    endUpload(upload);
    if (cancellation) cancellation();
}
