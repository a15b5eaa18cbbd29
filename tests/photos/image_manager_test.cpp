// Decoding library pictures: full pictures and thumbnails side by side on worker threads.
#include "PhotoImageManager.h"
#include "photo_fixtures.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

TEST(PhotoImageManagerDecoding, FullPicturesOpenWhileThumbnailsDecodeAndTheLimitIsKept)
{
    QTemporaryDir dir;
    // A 16-bit PNG is decoded into 8 bytes a pixel: 3000 x 2900 needs more memory than a
    // thumbnail ever takes, well within a full picture's.
    QImage large(3000, 2900, QImage::Format_RGBA64);
    large.fill(QColor(40, 90, 160));
    ASSERT_TRUE(large.save(dir.filePath("large.png"), "png", 100));
    photo_tests::writeJpeg(dir.filePath("small.jpg"), QDateTime(), 64, 48);

    const int limit = QImageReader::allocationLimit();
    std::atomic<bool> stop{false};
    std::atomic<int> thumbnails{0};
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    for (int i = 0; i < 3; ++i)
        pool.start([&] {
            while (!stop) {
                if (!PhotoImageManager::decodeThumbnail(dir.filePath("small.jpg"), 32).isNull()) ++thumbnails;
                if (!PhotoImageManager::decodeThumbnail(dir.filePath("large.png"), 32).isNull()) ++thumbnails;
            }
        });
    for (int i = 0; i < 4; ++i) {
        const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(dir.filePath("large.png"));
        EXPECT_TRUE(full.error.isEmpty()) << i << ": " << full.error.toStdString();
        EXPECT_EQ(full.image.size(), QSize(3000, 2900)) << i;
        EXPECT_EQ(full.sourceSize, QSize(3000, 2900));
    }
    stop = true;
    pool.waitForDone();
    EXPECT_GT(thumbnails.load(), 0);
    // The PNG reader decodes reduced: a thumbnail holds only its own pixels.
    EXPECT_EQ(PhotoImageManager::decodeThumbnail(dir.filePath("large.png"), 32).height(), 32);
    // Decoding leaves the process's allocation limit as it was.
    EXPECT_EQ(QImageReader::allocationLimit(), limit);
}
