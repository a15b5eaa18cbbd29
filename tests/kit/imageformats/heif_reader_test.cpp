// The HEIF reader behind QImageReader: files made by heif-enc (and libheif's encoder for a
// rotated one) read with their size before decoding, upright, with their colour space and
// alpha, and pixels close to the source's; a reduced decode; the decode budget; bad files.
#include "heif_fixtures.h"
#include "kit/DecodeBudget.h"
#include "kit/imageformats/HeifFile.h"
#include "qimage_png.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace {

using heif_fixtures::compare;

// HEVC at quality 90 with 4:2:0 chroma: the decoded picture stays this close to its source
// (measured on the portrait: about 40 dB and 1.5 levels; the JPEG step of the Exif file
// adds its own loss).
constexpr double kMinPsnr = 34.0;
constexpr double kMaxMeanError = 3.0;

// A portrait-shaped crop of the shared test photo (352 x 512), with no colour space.
QImage portrait()
{
    QImage photo(QString::fromStdString(testing_support::portraitPath()));
    photo.setColorSpace(QColorSpace());
    return photo.copy(80, 0, 352, 512).convertToFormat(QImage::Format_RGB32);
}

// The portrait over a transparent background, opaque in an ellipse that fades out.
QImage portraitWithAlpha()
{
    QImage image(portrait().size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRadialGradient fade(image.rect().center(), image.width() * 0.6);
    fade.setColorAt(0.6, Qt::black);
    fade.setColorAt(1.0, Qt::transparent);
    painter.setBrush(fade);
    painter.setPen(Qt::NoPen);
    painter.drawRect(image.rect());
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(0, 0, portrait());
    painter.end();
    return image;
}

struct Case {
    const char* name;
    std::function<QString(const QString& path)> make;
    QImage upright;              // what the picture looks like
    QColorSpace colorSpace;      // what the file says its colours are (invalid: nothing)
    bool alpha = false;
};

std::vector<Case> cases()
{
    QImage p3 = portrait();
    p3.setColorSpace(QColorSpace::DisplayP3);
    const QImage alpha = portraitWithAlpha();
    const QImage upright = portrait();
    std::vector<Case> list = {
        {"icc_profile", [p3](const QString& path) { return heif_fixtures::writeHeicFromPng(p3, path); }, p3,
         QColorSpace(QColorSpace::DisplayP3)},
        // Colours described as video describes them (primaries, transfer curve, matrix).
        {"colour_description",
         [upright](const QString& path) {
             return heif_fixtures::writeHeicWithLibheif(upright, path, heif_orientation_normal,
                                                        heif_color_primaries_SMPTE_EG_432_1);
         },
         upright, QColorSpace(QColorSpace::DisplayP3)},
        {"alpha", [alpha](const QString& path) { return heif_fixtures::writeHeicFromPng(alpha, path); }, alpha,
         QColorSpace(), true},
        // The Exif says "turn a quarter clockwise", the file itself nothing: shown as stored.
        {"exif_orientation",
         [upright](const QString& path) {
             const QString error = heif_fixtures::writeHeicWithExifOrientation(upright, path, 6);
             if (error.isEmpty() && heif_fixtures::exifOrientationIn(path) != 6) return QString("no Exif orientation");
             return error;
         },
         upright, QColorSpace()},
        // Stored turned a quarter counter-clockwise, with the rotation that stands it up.
        {"rotated",
         [upright](const QString& path) {
             return heif_fixtures::writeHeicWithLibheif(upright.transformed(QTransform().rotate(-90)), path,
                                                        heif_orientation_rotate_90_cw);
         },
         upright, QColorSpace(QColorSpace::SRgb)},
        // Ten bits a sample (from a 16-bit PNG), read as eight.
        {"ten_bits",
         [upright](const QString& path) {
             const QString error = heif_fixtures::writeHeicFromPng(upright.convertToFormat(QImage::Format_RGBX64), path,
                                                                   90, 0, {"-b", "10"});
             if (error.isEmpty() && heif_fixtures::lumaBitsIn(path) != 10) return QString("not coded in 10 bits");
             return error;
         },
         upright, QColorSpace()},
        // Stored mirrored, with the mirroring that turns it back.
        {"mirrored",
         [upright](const QString& path) {
             return heif_fixtures::writeHeicWithLibheif(upright.mirrored(true, false), path,
                                                        heif_orientation_flip_horizontally);
         },
         upright, QColorSpace(QColorSpace::SRgb)},
    };
    if (kit::imageformats::HeifFile::decodesAvif())
        list.push_back({"avif",
                        [upright](const QString& path) {
                            return heif_fixtures::writeHeicFromPng(upright, path, 90, 0, {"--avif"});
                        },
                        upright, QColorSpace(QColorSpace::SRgb)});
    return list;
}

} // namespace

TEST(HeifReader, ReadsUprightWithColourSpaceAlphaAndPixelsCloseToTheSource)
{
    QTemporaryDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name) + (QString(c.name) == "avif" ? ".avif" : ".heic"));
        ASSERT_EQ(c.make(path), QString());

        QImageReader reader(path);
        reader.setAutoTransform(true);
        EXPECT_EQ(reader.size(), c.upright.size());   // before decoding
        EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.upright.size());
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha);
        EXPECT_EQ(image.colorSpace(), c.colorSpace);

        const heif_fixtures::Difference d = compare(image, c.upright, c.alpha);
        EXPECT_GE(d.psnr, kMinPsnr);
        EXPECT_LE(d.meanError, kMaxMeanError);
        std::printf("%-16s PSNR %.1f dB, mean error %.2f levels\n", c.name, d.psnr, d.meanError);
        testing_support::saveQImagePng(image, "kit/imageformats", std::string(c.name) + ".png");

        // Found by its content under any name.
        const QString anonymous = dir.filePath(QString(c.name) + ".bin");
        ASSERT_TRUE(QFile::copy(path, anonymous));
        EXPECT_FALSE(QImageReader::imageFormat(anonymous).isEmpty());
        EXPECT_EQ(compare(QImage(anonymous), image).psnr, 99.0);
    }
    testing_support::saveQImagePng(portrait(), "kit/imageformats", "source.png");
}

TEST(HeifReader, ReducedDecodesUseTheStoredThumbnailWhenItIsLargeEnough)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("thumbnail.heic");
    QImage big = portrait().scaled(1408, 2048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    big.setColorSpace(QColorSpace::DisplayP3);
    ASSERT_EQ(heif_fixtures::writeHeicFromPng(big, path, 90, 256, {"-p", "preset=ultrafast"}), QString());

    struct Row {
        QSize asked;
        bool fromThumbnail;
    };
    for (const Row& row : {Row{{88, 128}, true}, {{176, 256}, true}, {{704, 1024}, false}}) {
        SCOPED_TRACE(row.asked.width());
        QImageReader reader(path);
        EXPECT_TRUE(reader.supportsOption(QImageIOHandler::ScaledSize));
        const qint64 reduced = kit::decodeBytesNeeded(reader, row.asked);
        const qint64 whole = kit::decodeBytesNeeded(reader, QSize());
        // The whole picture takes its planes and its image, 9 bytes a pixel at least.
        EXPECT_GE(whole, qint64(1408) * 2048 * 9);
        if (row.fromThumbnail)   // the whole picture's planes are not decoded
            EXPECT_LT(reduced, whole - qint64(1408) * 2048 * 8);
        else
            EXPECT_GT(reduced, whole);
        reader.setScaledSize(row.asked);
        const QImage image = reader.read();
        ASSERT_EQ(image.size(), row.asked) << reader.errorString().toStdString();
        testing_support::saveQImagePng(image, "kit/imageformats",
                                       "reduced_" + std::to_string(row.asked.width()) + ".png");
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // The thumbnail is reduced by the encoder (without smoothing) and coded on its own:
        // compared where the two reductions agree, 64 times smaller than the photo.
        const QSize coarse(22, 32);
        EXPECT_GE(compare(image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          big.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                      .psnr,
                  30.0);
    }
}

TEST(HeifReader, AThumbnailStoredWithoutThePicturesRotationIsNotUsed)
{
    QTemporaryDir dir;
    const QImage upright = portrait();
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    struct Row {
        const char* name;
        heif_orientation thumbnailOrientation;
        bool used;
    };
    for (const Row& row : {Row{"thumbnail_rotated_alike", heif_orientation_rotate_90_cw, true},
                           Row{"thumbnail_sideways", heif_orientation_normal, false}}) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString(row.name) + ".heic");
        ASSERT_EQ(heif_fixtures::writeHeicWithLibheif(stored, path, heif_orientation_rotate_90_cw, 0, 90, 128,
                                                      row.thumbnailOrientation),
                  QString());
        QImageReader reader(path);
        const QSize asked(44, 64);
        const qint64 wholeBytes = kit::decodeBytesNeeded(reader, QSize());
        EXPECT_EQ(kit::decodeBytesNeeded(reader, asked) < wholeBytes, row.used);
        reader.setScaledSize(asked);
        const QImage image = reader.read();
        ASSERT_EQ(image.size(), asked);
        const QSize coarse(11, 16);
        EXPECT_GE(compare(image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          upright.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                      .psnr,
                  28.0);
    }
}

// libheif's encoder lists the rotation before the size and writes the upright size; a file
// with the stored size there instead (as the rules want it, in the wrong order) is measured
// unrotated by libheif, and still decodes upright.
TEST(HeifReader, AFileListingItsRotationBeforeItsSizeStillOpensUpright)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rotation_first.heic");
    const QImage upright = portrait();
    ASSERT_EQ(heif_fixtures::writeHeicWithLibheif(upright.transformed(QTransform().rotate(-90)), path,
                                                  heif_orientation_rotate_90_cw, 0, 90, 64, heif_orientation_rotate_90_cw),
              QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Every size box (the picture's and the thumbnail's) gets the stored, sideways size.
    int swapped = 0;
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0; at = bytes.indexOf("ispe", at + 4), ++swapped) {
        const QByteArray width = bytes.mid(at + 8, 4), height = bytes.mid(at + 12, 4);
        bytes.replace(at + 8, 4, height);
        bytes.replace(at + 12, 4, width);
    }
    ASSERT_EQ(swapped, 2);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    for (const QSize asked : {QSize(), QSize(128, 88)}) {
        SCOPED_TRACE(asked.width());
        QImageReader reader(path);
        EXPECT_EQ(reader.size(), QSize(512, 352));   // as libheif measures it
        if (asked.isValid()) reader.setScaledSize(asked);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        const QSize expected = asked.isValid() ? asked.transposed() : upright.size();
        ASSERT_EQ(image.size(), expected);
        EXPECT_GE(compare(image, upright.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)).psnr,
                  asked.isValid() ? 28.0 : kMinPsnr);
    }
}

TEST(HeifReader, SeveralThreadsDecodeAtOnceAlike)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.heic");
    ASSERT_EQ(heif_fixtures::writeHeicFromPng(portrait(), path), QString());
    const QImage first(path);
    ASSERT_FALSE(first.isNull());
    std::atomic<int> alike{0};
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (int i = 0; i < 16; ++i)
        pool.start([&] {
            if (QImage(path) == first) ++alike;
        });
    pool.waitForDone();
    EXPECT_EQ(alike.load(), 16);
}

TEST(HeifReader, TheBudgetRefusesAPictureTooLargeBeforeDecoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("large.heic");
    const QImage large = portrait().scaled(2816, 4096);
    ASSERT_EQ(heif_fixtures::writeHeicFromPng(large, path, 50, 0, {"-p", "preset=ultrafast"}), QString());
    QImageReader reader(path);
    EXPECT_FALSE(kit::fitsDecodeBudget(reader, QSize(), 64));   // 2816 x 4096 x 9 bytes and more
    EXPECT_TRUE(kit::fitsDecodeBudget(reader, QSize(), 256));
    // The reader itself stays within QImageReader's allocation limit.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(16);
    QImageReader limited(path);
    EXPECT_TRUE(limited.read().isNull());
    QImageReader::setAllocationLimit(limit);
}

TEST(HeifReader, BrokenFilesFailClearlyWithoutCrashing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("good.heic");
    ASSERT_EQ(heif_fixtures::writeHeicFromPng(portrait(), path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();

    QByteArray garbage = good;
    for (qsizetype i = good.size() / 2; i < good.size(); i += 7) garbage[i] = char(garbage[i] ^ 0x5A);
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    for (const Row& row : {Row{"truncated_header", good.left(40)}, Row{"truncated_pixels", good.left(good.size() * 2 / 3)},
                           Row{"garbled_pixels", garbage}, Row{"only_ftyp", good.left(32)}}) {
        SCOPED_TRACE(row.name);
        QBuffer buffer;
        buffer.setData(row.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer, "heic");
        const QImage image = reader.read();
        if (image.isNull()) {
            EXPECT_FALSE(reader.errorString().isEmpty());
        } else {
            // Damaged coded data may still decode (to damaged pixels) at the size stated.
            EXPECT_EQ(image.size(), portrait().size());
        }
    }
    // Other pictures are not taken for HEIF.
    QBuffer png;
    png.open(QIODevice::ReadWrite);
    portrait().save(&png, "PNG");
    png.seek(0);
    EXPECT_FALSE(kit::imageformats::HeifFile::canRead(&png));
    EXPECT_TRUE(kit::imageformats::HeifFile::canRead(good.left(32)));
    EXPECT_FALSE(kit::imageformats::HeifFile::canRead(good.left(8)));
}
