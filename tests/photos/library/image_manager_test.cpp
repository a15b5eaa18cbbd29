// Decoding library pictures: full pictures and thumbnails side by side on worker threads.
#include "PhotoImageManager.h"
#include "photo_fixtures.h"

#include "kit/DecodeBudget.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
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
    // kept thumbnail is answered without decoding (brought down to the side asked: 80 ->
    // 106 x 80 from the kept 133 x 100), a larger one decodes (and fails).
    QFile file(path);
    const QDateTime stamp = QFileInfo(path).lastModified();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray garbage(int(file.size()), 'x');
    file.write(garbage);
    ASSERT_TRUE(file.flush());
    file.setFileTime(stamp, QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(requestAndWait(manager, path, 80).size(), QSize(106, 80));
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

namespace {

// A small JPEG whose frame header is made to declare width x height: the bytes of a tiny
// picture under the header of a huge one.
QByteArray jpegDeclaring(int width, int height, bool progressive)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(150, 110, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    const int sof = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    EXPECT_GT(sof, 0);
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xff);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xff);
    return bytes;
}

} // namespace

// The memory a decode takes is told from the header before anything is decoded: a
// progressive JPEG keeps every coefficient of the whole picture whatever size is asked, so a
// file of a few hundred bytes declaring 29000 x 29000 is refused as a thumbnail and as a
// full picture; the same size sent in one scan is decoded a few rows at a time.
TEST(PhotoImageManagerDecoding, ADecodeWhoseBuffersPassTheBudgetIsRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize output;
        qint64 atLeast, atMost;   // bytes
    };
    const std::vector<Case> cases = {
        {"progressive 29000", jpegDeclaring(29000, 29000, true), QSize(160, 160), 2000LL << 20, 4000LL << 20},
        {"progressive 29000 full", jpegDeclaring(29000, 29000, true), QSize(4096, 4096), 2000LL << 20, 4000LL << 20},
        {"baseline 29000", jpegDeclaring(29000, 29000, false), QSize(160, 160), 1, 64LL << 20},
        {"progressive 512", jpegDeclaring(512, 512, true), QSize(512, 512), 1, 8LL << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 1000);
        QBuffer buffer;
        buffer.setData(c.bytes);
        QImageReader reader(&buffer);
        const qint64 needed = kit::decodeBytesNeeded(reader, c.output);
        EXPECT_GE(needed, c.atLeast);
        EXPECT_LE(needed, c.atMost);
        // The reader still decodes from where it was.
        if (c.atMost < (64LL << 20) && c.output.width() <= 512) EXPECT_FALSE(reader.read().isNull());
    }

    QTemporaryDir dir;
    const QString bomb = dir.filePath("bomb.jpg");
    QFile file(bomb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegDeclaring(29000, 29000, true));
    file.close();
    EXPECT_TRUE(PhotoImageManager::decodeThumbnail(bomb, 160).isNull());
    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(bomb);
    EXPECT_TRUE(full.image.isNull());
    EXPECT_FALSE(full.error.isEmpty());
    // A picture of the ordinary kind, progressive too, still opens.
    const QString fine = dir.filePath("fine.jpg");
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(QColor(200, 150, 120));
    QImageWriter writer(fine, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    EXPECT_EQ(PhotoImageManager::decodeFullImage(fine).image.size(), QSize(900, 600));
    EXPECT_FALSE(PhotoImageManager::decodeThumbnail(fine, 160).isNull());
}
