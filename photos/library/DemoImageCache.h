#pragma once
// Thumbnails of demo pictures by URL: fetched (DemoRequest: http(s) or the bundled
// catalogue, at most kMaxThumbnailBytes), decoded on a worker to fill side x side pixels
// (aspect kept, the short side fits; a smaller picture whole) and kept in memory. A kept
// picture at least that large (brought down to the side), or kept whole, answers at once;
// a larger side fetches again. Requests for a URL already on its way wait for that one.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class DemoImageCache : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QImage&)>;
    static constexpr qint64 kMaxThumbnailBytes = 16LL << 20;

    static DemoImageCache& shared();
    explicit DemoImageCache(QObject* parent = nullptr);

    // On the GUI thread, while the guard lives; a null image when the picture failed.
    void imageForUrl(const QUrl& url, int side, QObject* guard, Callback callback);

private:
    struct Waiter {
        QPointer<QObject> guard;
        Callback callback;
    };
    struct Kept {
        QImage image;
        bool whole = false;   // the picture at its own size: no larger side exists
    };
    void deliver(const QUrl& url, const Kept& kept);

    QCache<QUrl, Kept> images_{64 * 1024 * 1024};   // cost: bytes
    QHash<QUrl, QVector<Waiter>> waiting_;
};
