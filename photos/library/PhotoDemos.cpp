/*
 * Fetches a list of demo pictures and downloads one picture at a time, decoding it off the GUI
 * thread. The base URL comes from the LUMETTA_DEMO_URL setting, then the demoBaseURL user default,
 * then the bundled assets. All list callers queue in listWaiters_ and share one request, and a
 * parsed list is shuffled and kept so later calls are answered from it. Each picture download, and
 * each cancel, bumps downloadGeneration_, so progress, finish and decode results from an older
 * request are dropped. The delegate is called only while delegateObject_ still points at it.
 */
#include "PhotoDemos.h"
#include "AppPaths.h"
#include "kit/LogCategories.h"

#include "DemoCatalogue.h"
#include "DemoRequest.h"

#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/PhotoDecoder.h"
#include "kit/UserDefaults.h"

#include <QRandomGenerator>
#include <cstdio>

namespace {

constexpr qint64 kMaxListBytes = 1 << 20;
constexpr qint64 kMaxPictureBytes = 100LL << 20;
constexpr int kMaxPictureSide = 8192;
// 8192 × 8192 pixels at 4 bytes each is 256 MiB.
constexpr int kMaxPictureMegabytes = 256;   // a whole kMaxPictureSide square

// Pictures without a valid stored size, with a side over 8192, or over the budget are refused
// before decoding and come back as a null image.
QImage decodePicture(const QByteArray& bytes)
{
    kit::PhotoDecoder decoder(bytes, QStringLiteral("(a downloaded demo picture)"));
    const QSize size = decoder.storedSize();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return QImage();
    if (!decoder.fitsBudget(size, kMaxPictureMegabytes)) return QImage();
    return decoder.decode(size, kMaxPictureMegabytes, true);
}

} // namespace

QUrl PhotoDemos::defaultBaseUrl()
{
    return QUrl::fromLocalFile(kit::Assets::path("assets/demo"));
}

// Order of precedence: the setting, the user default, then the bundled folder; an empty value
// falls through to the next.
QUrl PhotoDemos::baseUrl()
{
    const QString env = QString::fromStdString(apppaths::setting("LUMETTA_DEMO_URL"));
    if (!env.isEmpty()) return QUrl(env);
    const QString configured = kit::UserDefaults::standard().objectForKey("demoBaseURL").toString();
    if (!configured.isEmpty()) return QUrl(configured);
    return defaultBaseUrl();
}

PhotoDemos::PhotoDemos(QObject* parent) : QObject(parent), base_(baseUrl()) {}

PhotoDemos::~PhotoDemos()
{
    cancelDownload();
    delete listRequest_;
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
    // A list from the service names http(s) pictures only; the bundled one, its own files.
    return demo_catalogue::parse(json, listUrl, [&listUrl](const QUrl& url) {
        // A remote list may name no local file; only a list that is itself a local file may point
        // at local pictures.
        return DemoRequest::isAllowed(url) && (listUrl.isLocalFile() || !url.isLocalFile());
    }, list, error);
}

void PhotoDemos::fetchJsonWithCompletion(ListCompletion completion)
{
    if (haveList_) {
        if (completion) completion(savedJsonArray_, true);
        return;
    }
    // A null completion still starts the fetch, but nothing waits on it.
    if (completion) listWaiters_.push_back(std::move(completion));
    if (listRequest_) return;   // one fetch serves every caller
    const QUrl url = listUrl();
    auto* request = new DemoRequest(url, kMaxListBytes, 30000, this);
    listRequest_ = request;
    connect(request, &DemoRequest::finished, this, [this, request, url](const QByteArray& body, const QString& error) {
        listFinished(url, body, error);
        request->deleteLater();
    });
    request->start();
}

void PhotoDemos::listFinished(const QUrl& url, const QByteArray& body, QString error)
{
    // Cleared first: after a failure haveList_ stays false, so a waiter that asks again starts a
    // new request.
    listRequest_ = nullptr;
    DemoList list;
    const bool ok = error.isEmpty() && parseList(body, url, &list, &error);
    if (!ok) {
        qCDebug(lcPhotos, "Error loading json %s", error.toUtf8().constData());
    } else {
        // Shuffled once per run: element i swaps with a random one of i .. count - 1.
        for (int i = 0; i + 1 < list.size(); ++i) list.swapItemsAt(i, i + int(QRandomGenerator::global()->bounded(quint32(list.size() - i))));
        savedJsonArray_ = list;
        haveList_ = true;
    }
    // Waiters are moved out before they run, so one that asks again while running lands in a fresh
    // listWaiters_ rather than the vector being iterated.
    const QVector<ListCompletion> waiters = std::move(listWaiters_);
    listWaiters_.clear();
    for (const ListCompletion& waiter : waiters) waiter(ok ? savedJsonArray_ : DemoList(), ok);
}

void PhotoDemos::fetchImageUrl(const QUrl& url, ImageCompletion completion)
{
    // An invalid or empty URL is only logged: the completion is never called and any running
    // download keeps going.
    if (!url.isValid() || url.isEmpty()) {
        qCDebug(lcPhotos, "nil url");
        return;
    }
    // A running download is cancelled and its completion dropped uncalled.
    cancelDownload();
    const quint64 generation = ++downloadGeneration_;
    auto* request = new DemoRequest(url, kMaxPictureBytes, 60000, this);
    downloadTask_ = request;
    backgroundSessionCompletionHandler_ = std::move(completion);
    connect(request, &DemoRequest::progress, this, [this, generation](qint64 received, qint64 total) {
        // Progress is not reported while the total size is unknown (zero or less).
        if (generation != downloadGeneration_ || total <= 0) return;
        if (delegateObject_ && delegate_) delegate_->demoPhotoDownloadProgress(double(received) / double(total));
    });
    connect(request, &DemoRequest::finished, this, [this, request, generation](const QByteArray& body, const QString& error) {
        request->deleteLater();
        downloadFinished(body, error, generation);
    });
    request->start();
    // Reports 0 at once, before any progress arrives.
    if (delegateObject_ && delegate_) delegate_->demoPhotoDownloadProgress(0);
}

void PhotoDemos::cancelDownload()
{
    // Bumping the generation makes any pending finish, progress or decode of the old request
    // stale.
    ++downloadGeneration_;   // whatever is on its way is dropped
    backgroundSessionCompletionHandler_ = nullptr;
    if (DemoRequest* request = downloadTask_) {
        downloadTask_ = nullptr;
        request->cancel();
        request->deleteLater();
    }
}

void PhotoDemos::downloadFinished(const QByteArray& body, const QString& error, quint64 generation)
{
    if (generation != downloadGeneration_) return;   // cancelled or superseded
    downloadTask_ = nullptr;
    qCDebug(lcPhotos, "Finished downloading");
    // The completion is taken out so it runs at most once.
    ImageCompletion completion = std::move(backgroundSessionCompletionHandler_);
    backgroundSessionCompletionHandler_ = nullptr;
    if (!completion) {
        qCDebug(lcPhotos, "no completiong block?");
        return;
    }
    if (!error.isEmpty()) {
        qCDebug(lcPhotos, "Demo download failed: %s", error.toUtf8().constData());
        completion(QImage(), kit::localized("The picture could not be downloaded."));
        return;
    }
    QPointer<PhotoDemos> self(this);
    // The decode runs on a worker; a cancel or a new fetch may happen meanwhile, so both the
    // object and the generation are checked again on return.
    kit::dispatchBackground(kit::QueuePriority::High, [self, body, generation, completion] {
        const QImage image = decodePicture(body);
        kit::dispatchMain(
            [self, image, generation, completion] {
                if (!self || generation != self->downloadGeneration_) return;
                // A null image means decodePicture refused the picture or could not decode it.
                if (image.isNull()) completion(QImage(), kit::localized("The downloaded picture could not be opened."));
                else completion(image, QString());
            },
            self.data());
    });
}
