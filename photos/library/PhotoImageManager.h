#pragma once
// Decoding library pictures for the interface: thumbnails for the grid cells and the full
// picture for the editor. All decoding runs on the manager's own thread pool within a
// memory budget; results come back on the GUI thread, and only while the guard object
// lives. The grid never decodes on the GUI thread. Thumbnails decoded recently are kept, a
// few screens' worth, and used again while their file is unchanged; the cache is safe from
// any thread.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QImageReader;

class PhotoImageManager {
public:
    // Pictures larger than this on a side are refused; smaller than kMinSide too.
    static constexpr int kMaxSide = 30000;
    static constexpr int kMinSide = 16;
    // Full pictures are decoded at most this large on a side (the engine's limit).
    static constexpr int kFullImageSide = 4096;
    // The most memory (MiB) one decode may take, the decoder's own buffers included (told
    // from the header before decoding): a full picture, a thumbnail of a JPEG, and a
    // thumbnail of a format that cannot be decoded reduced.
    static constexpr int kFullImageMegabytes = 256;
    static constexpr int kThumbnailWholeMegabytes = 64;

    struct FullImage {
        QImage image;       // upright, at most kFullImageSide on a side
        QSize sourceSize;   // the file's own pixel size (upright)
        QString error;      // why there is no image (user-facing)
    };
    using ImageCallback = std::function<void(const QImage&)>;
    using FullImageCallback = std::function<void(const FullImage&)>;
    // Returns true while the request should go on; a request stops itself when false.
    using StillWanted = std::function<bool()>;

    PhotoImageManager();
    ~PhotoImageManager();

    // Recent thumbnails kept for the cells that show them again (a grid laid out anew).
    static constexpr int kThumbnailCacheKiB = 32 * 1024;

    // A thumbnail that fills `side` x `side` pixels (aspect kept, the short side fits; a
    // smaller picture whole). A kept thumbnail of the unchanged file at least that large
    // answers without decoding, brought down to the side asked.
    void requestThumbnail(const QString& path, int side, QObject* guard, StillWanted stillWanted,
                          ImageCallback result);
    // The picture for the editor.
    void requestFullImage(const QString& path, QObject* guard, FullImageCallback result);

    // Synchronous forms (worker threads, tests and benchmarks).
    static QImage decodeThumbnail(const QString& path, int side);
    // A thumbnail brought down (smoothly) so that its short side is `side`; unchanged when
    // it is not larger.
    static QImage fitThumbnail(const QImage& image, int side);
    static FullImage decodeFullImage(const QString& path);
    // Whether a thumbnail of that size of a picture of this stored size stays within the
    // memory a decode may take, told before decoding: kFullImageMegabytes when the reader
    // decodes reduced (JPEG, counting the buffers a progressive one keeps whole), else
    // kThumbnailWholeMegabytes of the whole picture.
    static bool fitsThumbnailBudget(QImageReader& reader, QSize stored, QSize thumbnail);

    void waitForDone() { pool_.waitForDone(); }

private:
    // A decoded thumbnail and the file it was made from (size and time stamp).
    struct CachedThumbnail {
        QImage image;
        bool whole = false;   // the picture was not reduced: it serves any request
        qint64 fileSize = -1;
        qint64 modified = 0;
    };
    static CachedThumbnail stampOf(const QString& path);
    QImage cachedThumbnail(const QString& path, int side, const CachedThumbnail& stamp);
    void keepThumbnail(const QString& path, int side, CachedThumbnail entry);

    std::mutex cacheMutex_;
    QCache<QString, CachedThumbnail> thumbnails_{kThumbnailCacheKiB};   // cost: KiB
    QThreadPool pool_;
};
