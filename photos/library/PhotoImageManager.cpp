/*
 * Decodes thumbnails and full-size editable images on a private thread pool and hands results to
 * the GUI thread, only while the caller's guard object lives. Thumbnails are cached by path in
 * thumbnails_, validated by a file size and modification stamp, and guarded by cacheMutex_ because
 * pool threads store into it. requestThumbnail answers a fitting cached image directly, downscales
 * a larger cached one on the pool, or decodes and caches on a miss. A stillWanted callback lets
 * queued work be skipped when the caller no longer needs it.
 */
#include "PhotoImageManager.h"

#include "kit/Assets.h"
#include "kit/DecodeBudget.h"
#include "kit/Dispatch.h"
#include "kit/PhotoDecoder.h"
#include "kit/ReducedImage.h"
#include "PhotoSideLimit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>

#include <algorithm>

namespace {

// Unchanged when both sides fit; otherwise scaled to fit, keeping the aspect ratio and at least
// 1×1: 8000×2000 within 4000 gives 4000×1000.
QSize fitWithin(QSize size, int side)
{
    if (size.width() <= side && size.height() <= side) return size;
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

PhotoImageManager::PhotoImageManager()
{
    // Half the ideal thread count, at least 2: 8 ideal threads give 4.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

PhotoImageManager::~PhotoImageManager()
{
    // Queued tasks are dropped and running ones awaited, because they call keepThumbnail on this
    // object.
    pool_.clear();
    pool_.waitForDone();
}

QImage PhotoImageManager::decodeThumbnail(const QString& path, int side)
{
    kit::PhotoDecoder decoder(path);
    const QSize size = decoder.storedSize();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return QImage();
    // The reader scales before any orientation is applied: scale the stored size.
    const QSize scaled = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
    if (!fitsThumbnailBudget(decoder.reader(), size, scaled)) return QImage();
    // Decodes at the scaled size only when it is smaller, never upscaling; comparing widths is
    // enough since the aspect ratio is kept.
    return decoder.decode(scaled.width() < size.width() ? scaled : size, 0, false);
}

QImage PhotoImageManager::fitThumbnail(const QImage& image, int side)
{
    // Unchanged when its shorter side is already at most side; otherwise smoothly scaled so the
    // shorter side equals side.
    if (image.isNull() || std::min(image.width(), image.height()) <= side) return image;
    return image.scaled(image.size().scaled(side, side, Qt::KeepAspectRatioByExpanding), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

bool PhotoImageManager::fitsThumbnailBudget(QImageReader& reader, QSize stored, QSize thumbnail)
{
    // A reader that decodes reduced (JPEG) gets the budget of any decode; one that decodes
    // the whole picture first, the thumbnail's.
    const bool reduces = reader.supportsOption(QImageIOHandler::ScaledSize);
    return kit::fitsDecodeBudget(reader, thumbnail.boundedTo(stored),
                                 reduces ? kFullImageMegabytes : kThumbnailWholeMegabytes);
}

PhotoImageManager::FullImage PhotoImageManager::decodeFullImage(const QString& path)
{
    FullImage result;
    kit::PhotoDecoder decoder(path);
    const QSize stored = decoder.storedSize();
    if (!decoder.isOpen() || !decoder.reader().canRead() || !stored.isValid()) {
        result.error = kit::localized("This photo could not be opened.");
        return result;
    }
    // Set before the size checks, so the too-small and too-large errors still carry the upright
    // source size.
    result.sourceSize = decoder.uprightSize();
    if (stored.width() < kMinSide || stored.height() < kMinSide) {
        result.error = kit::localized("This photo is too small to edit.");
        return result;
    }
    if (stored.width() > kMaxSide || stored.height() > kMaxSide) {
        result.error = kit::localized("This photo is too large to edit.");
        return result;
    }
    // Large pictures are decoded downscaled (JPEG decodes at 1/2, 1/4, 1/8 directly),
    // never whole.
    const QSize target = fitWithin(stored, photoside::max());
    // Refused before decoding when the decoder's own buffers would pass the budget (a
    // progressive JPEG keeps the whole picture's coefficients, whatever size is asked).
    if (!decoder.fitsBudget(target)) {
        result.error = kit::localized("This photo is too large to edit.");
        return result;
    }
    result.image = decoder.decode(target, kit::photoDecodeMegabytes(), true);
    if (result.image.isNull()) {
        result.error = kit::localized("This photo could not be opened.");
        return result;
    }
    kit::markReducedFrom(result.image, result.sourceSize);
    return result;
}

PhotoImageManager::CachedThumbnail PhotoImageManager::stampOf(const QString& path)
{
    const QFileInfo info(path);
    CachedThumbnail stamp;
    // A missing path or non-file keeps the default stamp; the lookups and stores below reject a
    // negative fileSize.
    if (!info.isFile()) return stamp;
    stamp.fileSize = info.size();
    stamp.modified = info.lastModified().toMSecsSinceEpoch();
    return stamp;
}

QImage PhotoImageManager::cachedThumbnail(const QString& path, int side, const CachedThumbnail& stamp)
{
    if (stamp.fileSize < 0) return QImage();
    std::lock_guard<std::mutex> lock(cacheMutex_);
    const CachedThumbnail* kept = thumbnails_.object(path);
    // A changed size or modification time makes the entry a miss, so an edited file is decoded
    // again.
    if (!kept || kept->fileSize != stamp.fileSize || kept->modified != stamp.modified) return QImage();
    // An entry not marked whole that is smaller than asked is a miss; a whole one is returned for
    // any side.
    if (!kept->whole && std::min(kept->image.width(), kept->image.height()) < side) return QImage();
    return kept->image;
}

void PhotoImageManager::keepThumbnail(const QString& path, int side, CachedThumbnail entry)
{
    if (entry.image.isNull() || entry.fileSize < 0) return;
    // Whole when the decoded picture came out smaller than asked: a 200×150 picture asked at 300
    // cannot get larger, so it serves every side.
    entry.whole = std::min(entry.image.width(), entry.image.height()) < side;
    // Cost in KiB, plus 1 so it is never 0, capped at kThumbnailCacheKiB.
    const qint64 kib = entry.image.sizeInBytes() / 1024 + 1;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    thumbnails_.insert(path, new CachedThumbnail(std::move(entry)), int(std::min<qint64>(kib, kThumbnailCacheKiB)));
}

void PhotoImageManager::requestThumbnail(const QString& path, int side, QObject* guard, StillWanted stillWanted,
                                         ImageCallback result)
{
    QPointer<QObject> g(guard);
    const CachedThumbnail stamp = stampOf(path);
    const QImage kept = cachedThumbnail(path, side, stamp);
    // The kept image may be smaller than side when it is whole.
    if (!kept.isNull() && std::min(kept.width(), kept.height()) <= side) {
        // Answered as a decode is: later, on the GUI thread.
        kit::dispatchMain(
            [g, kept, result] {
                if (g) result(kept);
            },
            g.data());
        return;
    }
    // The downscaled copy is not stored back, and the larger entry stays in the cache.
    if (!kept.isNull()) {
        // A larger one kept: brought down to the side asked, off the GUI thread.
        pool_.start([kept, side, g, stillWanted, result] {
            // Checked when the task starts on the pool; if unwanted, no callback runs at all.
            if (stillWanted && !stillWanted()) return;
            const QImage image = fitThumbnail(kept, side);
            kit::dispatchMain(
                [g, image, result] {
                    if (g) result(image);
                },
                g.data());
        });
        return;
    }
    pool_.start([this, path, side, stamp, g, stillWanted, result] {
        if (stillWanted && !stillWanted()) return;
        const QImage image = decodeThumbnail(path, side);
        CachedThumbnail entry = stamp;
        entry.image = image;
        // A null result is not kept, but the callback still receives it.
        keepThumbnail(path, side, std::move(entry));
        kit::dispatchMain(
            [g, image, result] {
                if (g) result(image);
            },
            g.data());
    });
}

void PhotoImageManager::requestFullImage(const QString& path, QObject* guard, FullImageCallback result)
{
    QPointer<QObject> g(guard);
    // Full images are never cached and have no stillWanted check; the result carries either an
    // image or an error message.
    pool_.start([path, g, result] {
        const FullImage image = decodeFullImage(path);
        kit::dispatchMain(
            [g, image, result] {
                if (g) result(image);
            },
            g.data());
    });
}
