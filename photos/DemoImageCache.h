#pragma once
// Thumbnails of demo pictures by URL: fetched once (DemoRequest: http(s) or the bundled
// catalogue, at most kMaxThumbnailBytes), decoded on a worker and kept in memory. Requests
// for a URL already on its way wait for that one.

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
    static constexpr int kThumbnailSide = 320;
    static constexpr qint64 kMaxThumbnailBytes = 16LL << 20;

    static DemoImageCache& shared();
    explicit DemoImageCache(QObject* parent = nullptr);

    // On the GUI thread, while the guard lives; a null image when the picture failed.
    void imageForUrl(const QUrl& url, QObject* guard, Callback callback);

private:
    struct Waiter {
        QPointer<QObject> guard;
        Callback callback;
    };
    void deliver(const QUrl& url, const QImage& image);

    QCache<QUrl, QImage> images_{64 * 1024 * 1024};   // cost: bytes
    QHash<QUrl, QVector<Waiter>> waiting_;
};
