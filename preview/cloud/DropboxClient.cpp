/*
 * Uploads local files to Dropbox, with at most one upload per destination path, keyed by that path
 * in uploads_. uploadFile records the upload and begin asks the session for an access token.
 * sendNext then picks either a single upload or the next step of an upload session and hands the
 * byte range to FileTransfers. Its progress and finished signals come back through uploadOf, which
 * finds the upload by request id. onFinished advances the confirmed offset and either sends the
 * next chunk or reports the stored name. fail and cancelFileUpload abort any running request and
 * drop the upload; fail also emits the error.
 */
#include "DropboxClient.h"
#include "kit/LogCategories.h"

#include "CloudReplies.h"
#include "DropboxSession.h"
#include "FileRangeDevice.h"
#include "FileTransfers.h"
#include "ServiceError.h"
#include "ServiceUrl.h"
#include "kit/net/GuardedRequest.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

struct DropboxClient::Upload {
    QString dropboxPath;
    QString localPath;
    qint64 total = 0;
    qint64 offset = 0;           // bytes the service has confirmed
    qint64 sending = 0;          // bytes in the running request
    QString sessionId;           // set once an upload session has started
    QString token;
    // The highest fraction reported so far.
    double lastProgress = 0;
    quint64 request = 0;         // the running request on the transfer thread; 0 when none
    bool waitingForToken = false;
};

DropboxClient::DropboxClient(DropboxSession* session, QObject* parent)
    : QObject(parent), session_(session), transfers_(new FileTransfers(this))
{
    // The signal's total is ignored; the upload's own total is used instead.
    connect(transfers_, &FileTransfers::progress, this, [this](quint64 request, qint64 sent, qint64) {
        onProgress(request, sent);
    });
    connect(transfers_, &FileTransfers::finished, this, &DropboxClient::onFinished);
}

// The transfers (a child) abort what still runs as they go.
DropboxClient::~DropboxClient() = default;

DropboxClient::Upload* DropboxClient::uploadOf(quint64 request) const
{
    // A linear search; request 0 never matches, because it marks an upload with nothing running.
    for (const auto& [path, u] : uploads_)
        if (request != 0 && u->request == request) return u.get();
    return nullptr;
}

QByteArray DropboxClient::apiArg(const QJsonObject& arg)
{
    const QString json = QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact));
    QByteArray out;
    for (const QChar ch : json) {
        if (ch.unicode() < 0x7f && ch.unicode() >= 0x20) out += char(ch.unicode());
        else out += "\\u" + QByteArray::number(ch.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

void DropboxClient::uploadFile(const QString& filename, const QString& folder, const QString& parentRev,
                               const QString& localPath)
{
    Q_UNUSED(parentRev);   // always empty here: a whole new version
    // An empty folder means the root; for example, folder "/Exports" and filename "a.psd" give
    // "/Exports/a.psd".
    QString dir = folder.isEmpty() ? QStringLiteral("/") : folder;
    if (!dir.endsWith('/')) dir += '/';
    const QString dropboxPath = dir + filename;
    // The path is the key, so a second upload to the same path is refused, not queued.
    if (uploads_.count(dropboxPath)) {
        emit uploadFileFailed(dropboxPath, {0, tr("An upload to %1 is already running").arg(dropboxPath)});
        return;
    }
    auto u = std::make_unique<Upload>();
    u->dropboxPath = dropboxPath;
    u->localPath = localPath;
    const QFileInfo info(localPath);
    // Checked before the upload is stored, so this failure is emitted directly rather than through
    // fail(), and uploads_ is left as it was.
    if (!info.isFile() || !info.isReadable()) {
        emit uploadFileFailed(dropboxPath, {0, tr("The file to upload cannot be read: %1").arg(localPath)});
        return;
    }
    u->total = info.size();
    // The reference is taken before the move; the Upload stays at the same address inside its
    // unique_ptr, so the reference is still valid once the pointer is in the map.
    Upload& ref = *u;
    uploads_[dropboxPath] = std::move(u);
    begin(ref);
}

void DropboxClient::begin(Upload& u)
{
    // Without a session, the upload fails the same way as an unlinked account, with status 401.
    if (!session_) return fail(u.dropboxPath, {401, tr("Dropbox is not linked")});
    u.waitingForToken = true;
    const QString path = u.dropboxPath;
    QPointer<DropboxClient> self(this);
    // The callback may arrive after the client is destroyed or the upload cancelled, so it holds a
    // QPointer and the path and looks the upload up again instead of keeping a reference.
    session_->withAccessToken([self, path](const QString& token, int status, const QString& why) {
        if (!self) return;
        auto it = self->uploads_.find(path);
        if (it == self->uploads_.end()) return;   // cancelled meanwhile
        Upload& u = *it->second;
        u.waitingForToken = false;
        // A renewal turned down means the link is gone; one that failed otherwise says why.
        if (token.isEmpty() && (why.isEmpty() || status == 400 || status == 401))
            return self->fail(path, {401, tr("Dropbox is not linked")});
        if (token.isEmpty()) return self->fail(path, {status, why});
        u.token = token;
        self->sendNext(u);
    });
}

QJsonObject DropboxClient::commitArg(const Upload& u) const
{
    QJsonObject commit;
    commit.insert("path", u.dropboxPath);
    // Never over an earlier export: a name that is taken gets a number from the service.
    commit.insert("mode", "add");
    commit.insert("autorename", true);
    commit.insert("mute", false);
    return commit;
}

void DropboxClient::sendNext(Upload& u)
{
    const DropboxConfig& config = session_->config();
    QString endpoint;
    QJsonObject arg;
    qint64 length = 0;
    // Files up to singleUploadLimit bytes go in one request; larger ones go through a session,
    // chunkSize bytes at a time. For example, with a total of 10 and a chunkSize of 4: start sends
    // bytes 0–4, append sends 4–8, and finish sends 8–10 with the commit.
    if (u.total <= config.singleUploadLimit) {
        endpoint = "/2/files/upload";
        arg = commitArg(u);
        length = u.total;
    } else {
        length = qMin(config.chunkSize, u.total - u.offset);
        const bool last = u.offset + length >= u.total;
        QJsonObject cursor;
        cursor.insert("session_id", u.sessionId);
        // The offset travels as a JSON number (a double), which is exact up to 2^53 bytes.
        cursor.insert("offset", double(u.offset));
        if (u.sessionId.isEmpty()) {
            endpoint = "/2/files/upload_session/start";
            arg.insert("close", false);
        } else if (!last) {
            endpoint = "/2/files/upload_session/append_v2";
            arg.insert("cursor", cursor);
            arg.insert("close", false);
        } else {
            endpoint = "/2/files/upload_session/finish";
            arg.insert("cursor", cursor);
            arg.insert("commit", commitArg(u));
        }
    }

    // A file that shrank or went since the upload began is not sent at all.
    FileRangeDevice check(u.localPath, u.offset, length);
    if (!check.open(QIODevice::ReadOnly))
        return fail(u.dropboxPath, {0, tr("The file to upload changed or cannot be read: %1").arg(u.localPath)});
    check.close();
    QNetworkRequest request(serviceUrl(config.contentBase, endpoint));
    request.setRawHeader("Authorization", "Bearer " + u.token.toUtf8());
    request.setRawHeader("Dropbox-API-Arg", apiArg(arg));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    u.sending = length;
    // The returned id is how the progress and finished signals are matched back to this upload.
    u.request = transfers_->start("POST", request, u.localPath, u.offset, length,
                                  {kit::net::kJsonReplyBytes, config.stallTimeoutMs, 0});
}

void DropboxClient::onProgress(quint64 request, qint64 sent)
{
    Upload* u = uploadOf(request);
    if (!u || u->total <= 0) return;
    // The last byte is reported with the answer, so a fraction of 1 means "stored".
    const double f = qMin(0.999, double(u->offset + sent) / double(u->total));
    // Emitted only when the fraction is higher than before, so listeners never see progress go
    // back.
    if (f > u->lastProgress) {
        u->lastProgress = f;
        emit uploadProgress(f, u->dropboxPath, u->localPath);
    }
}

void DropboxClient::onFinished(quint64 request, const TransferOutcome& outcome)
{
    Upload* found = uploadOf(request);
    if (!found) return;   // cancelled meanwhile
    Upload& u = *found;
    // Cleared first so that fail() below does not abort a request that has already finished.
    u.request = 0;
    const QString dropboxPath = u.dropboxPath;
    const int status = outcome.status;
    // Any status other than 200, or a network error, ends the upload; the reason is read from the
    // body's error_summary, then its error_description.
    if (status != 200 || outcome.error != QNetworkReply::NoError) {
        const QStringList reasons = {"error_summary", "error_description"};
        return fail(dropboxPath, {status, serviceErrorText(QStringLiteral("Dropbox"), outcome, reasons)});
    }

    const bool sessionUpload = u.total > session_->config().singleUploadLimit;
    // The first reply of a session upload is the start's, and only that reply's session id is
    // read.
    if (sessionUpload && u.sessionId.isEmpty()) {
        u.sessionId = cloud_replies::uploadSessionId(outcome.body);
        if (u.sessionId.isEmpty()) return fail(dropboxPath, {status, tr("Dropbox started no upload session")});
    }
    // Only now is the range that was sent counted as confirmed.
    u.offset += u.sending;
    u.sending = 0;
    if (u.offset < u.total) return sendNext(u);

    const QString localPath = u.localPath;
    // The final reply names the stored file, which can differ from the requested name because of
    // autorename; without one, the last part of the requested path is reported.
    const QString stored = cloud_replies::storedName(outcome.body);
    // dropboxPath and localPath were copied out earlier because this erase destroys the Upload
    // they came from.
    uploads_.erase(dropboxPath);
    emit uploadProgress(1.0, dropboxPath, localPath);
    emit uploadedFile(dropboxPath, localPath, stored.isEmpty() ? dropboxPath.section('/', -1) : stored);
}

void DropboxClient::fail(const QString& dropboxPath, const DropboxError& error)
{
    auto it = uploads_.find(dropboxPath);
    if (it != uploads_.end()) {
        // A running transfer is aborted before the entry goes, so any later signal from it finds
        // no upload through uploadOf.
        if (it->second->request) transfers_->abort(it->second->request);
        uploads_.erase(it);
    }
    qCWarning(lcCloud, "Dropbox upload of %s failed: %s", qPrintable(dropboxPath), qPrintable(error.text));
    emit uploadFileFailed(dropboxPath, error);
}

void DropboxClient::cancelFileUpload(const QString& dropboxPath)
{
    auto it = uploads_.find(dropboxPath);
    if (it == uploads_.end()) return;
    // Cancelling emits nothing; an upload still waiting for its token is dropped too, and begin's
    // callback then finds it gone.
    if (it->second->request) transfers_->abort(it->second->request);
    uploads_.erase(it);
}
