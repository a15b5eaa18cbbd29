// Phone photos in HEIF (made by heif-enc and libheif's encoder): listed by the browser, and
// decoded upright with their colour space for its thumbnails, for the editor and by the
// loader of pictures named on the command line; broken ones fail with a clear message.
#include "FolderPhotoLibrary.h"
#include "KSPasteboard.h"
#include "PhotoImageManager.h"
#include "heif_fixtures.h"
#include "largest_side.h"
#include "kit/imageformats/HeifFile.h"
#include "qimage_png.h"
#include "testoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A portrait-shaped crop of the shared test photo (352 x 512), with no colour space.
QImage portrait()
{
    QImage photo(QString::fromStdString(testing_support::portraitPath()));
    photo.setColorSpace(QColorSpace());
    return photo.copy(80, 0, 352, 512).convertToFormat(QImage::Format_RGB32);
}

// HEVC at quality 90 stays within this of its source (about 38 dB measured); a thumbnail,
// compared with the source brought down the same way, within the second.
constexpr double kMinPsnr = 34.0;
constexpr double kMinThumbnailPsnr = 30.0;

struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Stored sideways with the rotation that stands it up, colours stated as Display P3.
QString writePhonePhoto(const QString& path)
{
    return heif_fixtures::writeHeicWithLibheif(portrait().transformed(QTransform().rotate(-90)), path,
                                               heif_orientation_rotate_90_cw, heif_color_primaries_SMPTE_EG_432_1);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(HeifPhotos, TheBrowserListsThemWhateverTheSuffixesCase)
{
    Folder folder;
    ASSERT_EQ(writePhonePhoto(folder.path("IMG_0001.HEIC")), QString());
    ASSERT_TRUE(QFile::copy(folder.path("IMG_0001.HEIC"), folder.path("camera.hif")));
    ASSERT_TRUE(QFile::copy(folder.path("IMG_0001.HEIC"), folder.path("export.heif")));
    ASSERT_TRUE(QDir().mkpath(folder.path("Phone")));
    ASSERT_TRUE(QFile::copy(folder.path("IMG_0001.HEIC"), folder.path("Phone/IMG_0002.heic")));
    writeBytes(folder.path("notes.txt"), "not a picture");
    QStringList expected = {"IMG_0001.HEIC", "camera.hif", "export.heif", "IMG_0002.heic"};
    if (kit::imageformats::HeifFile::decodesAvif()) {
        ASSERT_EQ(heif_fixtures::writeHeicFromPng(portrait(), folder.path("web.avif"), 60, 0, {"--avif"}), QString());
        expected << "web.avif";
    }

    FolderPhotoLibrary library(folder.dir.path());
    QStringList listed;
    for (const PhotoAsset& asset : library.fetchAssets(QString(), nullptr)) listed << QFileInfo(asset.path).fileName();
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(library.albums().size(), 1);   // Phone
}

TEST(HeifPhotos, ThumbnailsTheEditorsPictureAndTheLoaderComeUprightWithTheirColours)
{
    Folder folder;
    const QString phone = folder.path("phone.heic");
    ASSERT_EQ(writePhonePhoto(phone), QString());
    // The photo is tagged Display P3: every path gives it in sRGB, converted by its profile
    // (Qt's own conversion is the oracle).
    QImage upright = portrait();
    upright.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    upright.convertToColorSpace(QColorSpace(QColorSpace::SRgb));

    // The grid's thumbnail: the short side asked, the aspect kept.
    const QImage thumbnail = PhotoImageManager::decodeThumbnail(phone, 128);
    ASSERT_EQ(thumbnail.size(), QSize(128, 186));
    EXPECT_EQ(thumbnail.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_GE(heif_fixtures::compare(thumbnail, upright.scaled(thumbnail.size(), Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation))
                  .psnr,
              kMinThumbnailPsnr);
    testing_support::saveQImagePng(thumbnail, "photos/heif", "thumbnail.png");

    // The editor's picture.
    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(phone);
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.sourceSize, upright.size());
    EXPECT_EQ(full.image.size(), upright.size());
    EXPECT_EQ(full.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    const heif_fixtures::Difference d = heif_fixtures::compare(full.image, upright);
    EXPECT_GE(d.psnr, kMinPsnr);
    std::printf("editor's picture: PSNR %.1f dB, mean error %.2f levels\n", d.psnr, d.meanError);
    testing_support::saveQImagePng(full.image, "photos/heif", "full.png");

    // A picture named on the command line (or dropped, or handed over by URL).
    QString why;
    const QImage loaded = loadImageFromUrl(QUrl::fromLocalFile(phone), &why);
    ASSERT_FALSE(loaded.isNull()) << why.toStdString();
    EXPECT_EQ(loaded.size(), upright.size());
    EXPECT_EQ(loaded.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_GE(heif_fixtures::compare(loaded, upright).psnr, kMinPsnr);
}

TEST(HeifPhotos, LargePhotosAreReducedForTheEditorAndTheLoader)
{
    Folder folder;
    const LargestSideForTest largest(4096);
    const QString large = folder.path("large.heic");
    const QImage source = portrait().scaled(2816, 4096 + 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(heif_fixtures::writeHeicFromPng(source, large, 50, 0, {"-p", "preset=ultrafast"}), QString());
    const QSize reduced = source.size().scaled(4096, 4096, Qt::KeepAspectRatio);

    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(large);
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.sourceSize, source.size());
    EXPECT_EQ(full.image.size(), reduced);

    QString why;
    const QImage loaded = loadLimitedImage(large, 256 << 20, 4096, &why);
    ASSERT_FALSE(loaded.isNull()) << why.toStdString();
    EXPECT_EQ(loaded.size(), reduced);
    const QSize coarse(88, 128);
    EXPECT_GE(heif_fixtures::compare(loaded.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                     source.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                  .psnr,
              kMinPsnr);
}

TEST(HeifPhotos, BrokenFilesSayTheyCannotBeOpened)
{
    Folder folder;
    const QString good = folder.path("good.heic");
    ASSERT_EQ(writePhonePhoto(good), QString());
    const QByteArray bytes = bytesOf(good);
    QByteArray garbage = bytes.left(32);
    garbage.append(QByteArray(4096, '\x5A'));
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    for (const Row& row : {Row{"truncated.heic", bytes.left(bytes.size() / 2)}, Row{"garbage.heic", garbage},
                           Row{"empty.heic", QByteArray()}}) {
        SCOPED_TRACE(row.name);
        const QString path = folder.path(row.name);
        writeBytes(path, row.bytes);
        EXPECT_TRUE(PhotoImageManager::decodeThumbnail(path, 128).isNull());
        const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(path);
        EXPECT_TRUE(full.image.isNull());
        EXPECT_EQ(full.error, "This photo could not be opened.");
        QString why;
        EXPECT_TRUE(loadImageFromUrl(QUrl::fromLocalFile(path), &why).isNull());
        EXPECT_FALSE(why.isEmpty());
        std::printf("%s: %s\n", row.name, qPrintable(why));
    }
}
