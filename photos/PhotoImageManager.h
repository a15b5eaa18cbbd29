#pragma once
// Decoding library pictures for the interface: thumbnails for the grid cells and the full
// picture for the editor. All decoding runs on the manager's own thread pool with an
// allocation limit; results come back on the GUI thread, and only while the guard object
// lives. The grid never decodes on the GUI thread.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class PhotoImageManager {
public:
    // Pictures larger than this on a side are refused; smaller than kMinSide too.
    static constexpr int kMaxSide = 30000;
    static constexpr int kMinSide = 16;
    // Full pictures are decoded at most this large on a side (the engine's limit).
    static constexpr int kFullImageSide = 4096;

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

    // A thumbnail that fills `side` x `side` pixels (aspect kept, the short side fits).
    void requestThumbnail(const QString& path, int side, QObject* guard, StillWanted stillWanted,
                          ImageCallback result);
    // The picture for the editor.
    void requestFullImage(const QString& path, QObject* guard, FullImageCallback result);

    // Synchronous forms (worker threads, tests and benchmarks).
    static QImage decodeThumbnail(const QString& path, int side);
    static FullImage decodeFullImage(const QString& path);

    void waitForDone() { pool_.waitForDone(); }

private:
    QThreadPool pool_;
};
