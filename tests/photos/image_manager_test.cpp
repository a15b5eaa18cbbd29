// Decoding library pictures: full pictures and thumbnails side by side on worker threads.
#include "PhotoImageManager.h"
#include "photo_fixtures.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTest>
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

namespace {

// Asks the manager for a thumbnail and waits for the answer.
QImage requestAndWait(PhotoImageManager& manager, const QString& path, int side)
{
    QObject guard;
    bool answered = false;
    QImage result;
    manager.requestThumbnail(path, side, &guard, nullptr, [&](const QImage& image) {
        answered = true;
        result = image;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    return result;
}

} // namespace

TEST(PhotoImageManagerDecoding, ThumbnailsOfUnchangedFilesAreKeptAndReused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    photo_tests::writeJpeg(path, QDateTime(), 400, 300);
    PhotoImageManager manager;
    EXPECT_EQ(requestAndWait(manager, path, 100).size(), QSize(133, 100));

    // The file's bytes go bad but its size and time stamp stay: a request no larger than the
    // kept thumbnail is answered without decoding, a larger one decodes (and fails).
    QFile file(path);
    const QDateTime stamp = QFileInfo(path).lastModified();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray garbage(int(file.size()), 'x');
    file.write(garbage);
    ASSERT_TRUE(file.flush());
    file.setFileTime(stamp, QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(requestAndWait(manager, path, 80).size(), QSize(133, 100));
    EXPECT_EQ(requestAndWait(manager, path, 100).size(), QSize(133, 100));
    EXPECT_TRUE(requestAndWait(manager, path, 200).isNull());

    // A changed file is decoded anew.
    photo_tests::writeJpeg(path, QDateTime(), 40, 30);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.flush());
    file.setFileTime(stamp.addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    const QImage small = requestAndWait(manager, path, 100);
    EXPECT_EQ(small.size(), QSize(40, 30));
    // A picture smaller than asked was kept whole: it answers every request.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(int(file.size()), 'x'));
    ASSERT_TRUE(file.flush());
    file.setFileTime(stamp.addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(requestAndWait(manager, path, 300).size(), QSize(40, 30));
}
