/*
 * Loads the demo list and the demo pictures through one shared QNetworkAccessManager, from a base
 * address chosen by setting, then user default, then the bundle. The list is fetched once per
 * object, shuffled once and kept; callers that ask while it is on its way wait for that fetch.
 * Only one picture download runs at a time: a new one or cancelDownload bumps a generation
 * counter, and progress, the finished reply and the decoded image are each dropped unless their
 * generation is still current. Decoding runs on a worker, after a size check.
 */
#include "PhotoDemos.h"
#include "AppPaths.h"
#include "kit/LogCategories.h"

#include "KSPasteboard.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/UserDefaults.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <cstdio>

namespace {

constexpr qint64 kMaxListBytes = 1 << 20;
constexpr int kMaxPictureSide = 8192;
constexpr int kMaxPictureMegabytes = 256;   // a whole kMaxPictureSide square

QImage decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the header alone, so a picture wider or taller than kMaxPictureSide is
    // refused before any memory is taken for its pixels.
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return QImage();
    return readWithAllocationLimit(reader, kMaxPictureMegabytes);
}

} // namespace

QUrl PhotoDemos::defaultBaseUrl()
{
    return QUrl::fromLocalFile(kit::Assets::path("assets/demo"));
}

QUrl PhotoDemos::baseUrl()
{
    // The setting wins over the user default, and both win over the bundled folder.
    const QString env = QString::fromStdString(apppaths::setting("LUMETTA_DEMO_URL"));
    if (!env.isEmpty()) return QUrl(env);
    const QString configured = kit::UserDefaults::standard().objectForKey("demoBaseURL").toString();
    if (!configured.isEmpty()) return QUrl(configured);
    return defaultBaseUrl();
}

QNetworkAccessManager& PhotoDemos::networkManager()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

PhotoDemos::PhotoDemos(QObject* parent) : QObject(parent), base_(baseUrl()) {}

PhotoDemos::~PhotoDemos()
{
    cancelDownload();
    if (listReply_) listReply_->abort();
}

void PhotoDemos::setDelegate(PhotoDemosDelegate* delegate)
{
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

QUrl PhotoDemos::listUrl() const
{
    QString base = base_.toString();
    while (base.endsWith('/')) base.chop(1);
    return QUrl(base + "/demophotos/pictures.php");
}

bool PhotoDemos::parseList(const QByteArray& json, const QUrl& listUrl, DemoList* list, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!document.isArray()) {
        *error = "the reply is not a list";
        return false;
    }
    list->clear();
    for (const QJsonValue& value : document.array()) {
        const QJsonObject item = value.toObject();
        if (!value.isObject() || !item.value("thumb").isString() || !item.value("full").isString()) continue;
        QVariantMap entry = item.toVariantMap();
        entry.insert("thumb", listUrl.resolved(QUrl(item.value("thumb").toString())).toString());
        entry.insert("full", listUrl.resolved(QUrl(item.value("full").toString())).toString());
        list->push_back(entry);
    }
    return true;
}

void PhotoDemos::fetchJsonWithCompletion(ListCompletion completion)
{
    if (haveList_) {
        // Once the list is loaded, each later caller gets the kept list at once, inside this call.
        if (completion) completion(savedJsonArray_, true);
        return;
    }
    // A null completion still starts a fetch, but nothing waits on it.
    if (completion) listWaiters_.push_back(std::move(completion));
    if (listReply_) return;   // one fetch serves every caller
    QNetworkRequest request(listUrl());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = networkManager().get(request);
    listReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { listFinished(reply); });
}

void PhotoDemos::listFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (listReply_ == reply) listReply_ = nullptr;
    DemoList list;
    QString error;
    bool ok = false;
    if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else {
        // Reading one byte past the limit tells a reply that is too long apart from one that just
        // fills it.
        const QByteArray body = reply->read(kMaxListBytes + 1);
        if (body.size() > kMaxListBytes) error = "the reply is too long";
        else ok = parseList(body, reply->url(), &list, &error);
    }
    // A failed fetch keeps nothing, so the next call fetches again.
    if (!ok) {
        qCDebug(lcPhotos, "Error loading json %s", error.toUtf8().constData());
    } else {
        // Shuffled once per run: element i swaps with a random one of i .. count - 1.
        for (int i = 0; i + 1 < list.size(); ++i) list.swapItemsAt(i, i + int(QRandomGenerator::global()->bounded(quint32(list.size() - i))));
        savedJsonArray_ = list;
        haveList_ = true;
    }
    // The waiters are moved out before any is called, so a completion that asks again queues into
    // a fresh list rather than the one being walked.
    const QVector<ListCompletion> waiters = std::move(listWaiters_);
    listWaiters_.clear();
    for (const ListCompletion& waiter : waiters) waiter(ok ? savedJsonArray_ : DemoList(), ok);
}

void PhotoDemos::fetchImageUrl(const QUrl& url, ImageCompletion completion)
{
    // An unusable address ends here, and the completion is never called.
    if (!url.isValid() || url.isEmpty()) {
        qCDebug(lcPhotos, "nil url");
        return;
    }
    cancelDownload();
    // cancelDownload has just bumped the counter, and this second step gives the new download its
    // own number. Starting from 0, the first download runs as 2 and the next as 4, so a late reply
    // of 2 finds 4 and is dropped.
    const quint64 generation = ++downloadGeneration_;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = networkManager().get(request);
    downloadTask_ = reply;
    backgroundSessionCompletionHandler_ = std::move(completion);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, generation](qint64 received, qint64 total) {
        // When the length is unknown, total is zero or less and no fraction is sent.
        if (generation != downloadGeneration_ || total <= 0) return;
        if (delegateObject_ && delegate_) delegate_->demoPhotoDownloadProgress(double(received) / double(total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { downloadFinished(reply, generation); });
    // A first report of zero, so the progress shows before any byte arrives.
    if (delegateObject_ && delegate_) delegate_->demoPhotoDownloadProgress(0);
}

void PhotoDemos::cancelDownload()
{
    ++downloadGeneration_;   // whatever is on its way is dropped
    // The completion of a dropped download is never called.
    backgroundSessionCompletionHandler_ = nullptr;
    if (QNetworkReply* reply = downloadTask_) {
        downloadTask_ = nullptr;
        reply->abort();
    }
}

void PhotoDemos::downloadFinished(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != downloadGeneration_) return;   // cancelled or superseded
    downloadTask_ = nullptr;
    qCDebug(lcPhotos, "Finished downloading");
    ImageCompletion completion = std::move(backgroundSessionCompletionHandler_);
    backgroundSessionCompletionHandler_ = nullptr;
    if (!completion) {
        qCDebug(lcPhotos, "no completiong block?");
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 is let through, since a reply without an HTTP status, such as a file address,
    // carries none.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        qCDebug(lcPhotos, "Demo download failed: %s", reply->errorString().toUtf8().constData());
        completion(QImage(), kit::localized("The picture could not be downloaded."));
        return;
    }
    const QByteArray body = reply->readAll();
    QPointer<PhotoDemos> self(this);
    // The completion travels with the work, because the member holding it has already been
    // cleared.
    kit::dispatchBackground(kit::QueuePriority::High, [self, body, generation, completion] {
        const QImage image = decodePicture(body);
        kit::dispatchMain(
            [self, image, generation, completion] {
                // A cancel or a new download made while decoding also drops this image.
                if (!self || generation != self->downloadGeneration_) return;
                if (image.isNull()) completion(QImage(), kit::localized("The downloaded picture could not be opened."));
                else completion(image, QString());
            },
            self.data());
    });
}
