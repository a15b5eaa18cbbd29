/*
 * Thumbnails of demo pictures by URL: the first request for a URL starts a download, whose body is
 * decoded on a worker and handed back on the GUI thread to deliver. deliver keeps the picture in a
 * byte-costed cache and answers every waiter queued meanwhile.
 */
#include "DemoImageCache.h"

#include "DemoRequest.h"
#include "PhotoImageManager.h"
#include "kit/Dispatch.h"
#include "kit/PhotoDecoder.h"

DemoImageCache& DemoImageCache::shared()
{
    static DemoImageCache* cache = new DemoImageCache;
    return *cache;
}

DemoImageCache::DemoImageCache(QObject* parent) : QObject(parent) {}

void DemoImageCache::imageForUrl(const QUrl& url, int side, QObject* guard, Callback callback)
{
    if (const Kept* kept = images_.object(url)) {
        // A kept picture answers only if it is whole or its short side reaches the size asked;
        // kept 300x200 with side 256 fetches again.
        if (kept->whole || std::min(kept->image.width(), kept->image.height()) >= side) {
            callback(PhotoImageManager::fitThumbnail(kept->image, side));
            return;
        }
    }
    // Only the first waiter for a URL starts a request; later ones join its queue.
    const bool started = waiting_.contains(url);
    waiting_[url].push_back(Waiter{guard, std::move(callback)});
    if (started) return;
    auto* request = new DemoRequest(url, kMaxThumbnailBytes, 30000, this);
    QPointer<DemoImageCache> self(this);
    connect(request, &DemoRequest::finished, this, [self, request, url, side](const QByteArray& body, const QString& error) {
        request->deleteLater();
        if (!error.isEmpty()) {
            self->deliver(url, Kept());
            return;
        }
        kit::dispatchBackground(kit::QueuePriority::Default, [self, body, url, side] {
            kit::PhotoDecoder decoder(body, url.toDisplayString());
            const QSize size = decoder.storedSize();
            const QSize fill = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
            // Stored 4000x3000 with side 256 fills 341x256 and decodes at that; stored 200x150
            // fills wider than itself and decodes whole.
            const QSize thumbnail = fill.width() < size.width() ? fill : size;
            const bool readable = size.isValid() && size.width() <= PhotoImageManager::kMaxSide &&
                                  size.height() <= PhotoImageManager::kMaxSide &&
                                  PhotoImageManager::fitsThumbnailBudget(decoder.reader(), size, thumbnail);
            Kept kept;
            kept.image = readable ? decoder.decode(thumbnail, 0, false) : QImage();
            kept.whole = thumbnail == size;
            kit::dispatchMain(
                [self, url, kept] {
                    if (self) self->deliver(url, kept);
                },
                self.data());
        });
    });
    request->start();
}

void DemoImageCache::deliver(const QUrl& url, const Kept& kept)
{
    // A null image is not kept, so a failed picture is fetched again next time.
    if (!kept.image.isNull())
        images_.insert(url, new Kept(kept), int(std::min<qint64>(kept.image.sizeInBytes(), INT_MAX)));
    const QVector<Waiter> waiters = waiting_.take(url);
    for (const Waiter& w : waiters)
        if (w.guard) w.callback(kept.image);
}
