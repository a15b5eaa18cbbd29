/*
 * Keeps one download per URL: callers for a URL already on its way are queued, and deliver hands
 * the result to every one of them whose guard still lives. The bytes come from DemoRequest and are
 * decoded off the GUI thread, with the header size checked first. A good image is cached at its
 * byte cost.
 */
#include "DemoImageCache.h"

#include "DemoRequest.h"
#include "PhotoImageManager.h"
#include "kit/Dispatch.h"

#include <QBuffer>
#include <QImageReader>

DemoImageCache& DemoImageCache::shared()
{
    static DemoImageCache* cache = new DemoImageCache;
    return *cache;
}

DemoImageCache::DemoImageCache(QObject* parent) : QObject(parent) {}

void DemoImageCache::imageForUrl(const QUrl& url, QObject* guard, Callback callback)
{
    // A cached image is handed over at once, inside this call.
    if (QImage* image = images_.object(url)) {
        callback(*image);
        return;
    }
    const bool started = waiting_.contains(url);
    waiting_[url].push_back(Waiter{guard, std::move(callback)});
    // A fetch for this URL is already running, so this caller only waits for its result.
    if (started) return;
    auto* request = new DemoRequest(url, kMaxThumbnailBytes, 30000, this);
    QPointer<DemoImageCache> self(this);
    connect(request, &DemoRequest::finished, this, [self, request, url](const QByteArray& body, const QString& error) {
        request->deleteLater();
        if (!error.isEmpty()) {
            self->deliver(url, QImage());
            return;
        }
        kit::dispatchBackground(kit::QueuePriority::Default, [self, body, url] {
            QBuffer buffer;
            buffer.setData(body);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // Only pictures wider than twice kThumbnailSide are scaled down to cover a square of
            // that side: 4000×3000 reads as 426×320, while 600×4000 stays whole.
            const QSize thumbnail = size.width() > kThumbnailSide * 2
                                        ? size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatioByExpanding)
                                        : size;
            const bool readable = size.isValid() && size.width() <= PhotoImageManager::kMaxSide &&
                                  size.height() <= PhotoImageManager::kMaxSide &&
                                  PhotoImageManager::fitsThumbnailBudget(reader, size, thumbnail);
            if (readable && thumbnail != size) reader.setScaledSize(thumbnail);
            const QImage image = readable ? reader.read() : QImage();
            kit::dispatchMain(
                [self, url, image] {
                    if (self) self->deliver(url, image);
                },
                self.data());
        });
    });
    request->start();
}

void DemoImageCache::deliver(const QUrl& url, const QImage& image)
{
    // A null image is not cached, so a later request for a failed URL fetches it again.
    if (!image.isNull()) images_.insert(url, new QImage(image), int(std::min<qint64>(image.sizeInBytes(), INT_MAX)));
    // take empties the wait list, so a request after this one starts its own fetch.
    const QVector<Waiter> waiters = waiting_.take(url);
    for (const Waiter& w : waiters)
        if (w.guard) w.callback(image);
}
