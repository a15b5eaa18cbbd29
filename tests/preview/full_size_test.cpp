// Photos at their own resolution from the file to every way out. A 24 MP (6000 x 4000) and a
// 45 MP (8256 x 5504) photo, made here and written as JPEG, are opened as the photo browser
// opens them and saved unedited: the album's JPEG, the layered document and the picture
// "Open in" hands over come out at the photo's size with its pixels, and the square crop at
// the crop's size in photo pixels, one pixel of the photo to one of the square. A photo of
// 20000 x 15000 is decoded for the editor at the largest side; a photo larger than the
// largest side (a small largest side here) is reduced to it by either decoder on its way to
// the editor, which says so. Pictures: test-output/export/full-size-*.png (centre cuts and
// differences x 8, the squares whole).
#include "preview_support.h"

#include "FolderPhotoLibrary.h"
#include "PhotoImageManager.h"
#include "PreviewInstagramViewController.h"
#include "PreviewViewController.h"

#include "EditorGLView.h"

#include "KSDialog.h"
#include "KSPasteboard.h"
#include "MVTopBar.h"
#include "kit/NavigationController.h"
#include "kit/ReducedImage.h"

#include "PhotoSideLimit.h"
#include "largest_side.h"
#include "mirovasystem.h"
#include "psd_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// Smooth colour gradients under concentric rings of 23 pixels' period in all three channels
// (so in the brightness a JPEG keeps whole): a photo moved by one pixel differs from itself
// by about 10 levels along the rings, a resampled one blurs them.
QImage patternPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    const double cx = w / 2.0, cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double ring = 36 * std::sin(std::hypot(x - cx, y - cy) * (2 * M_PI / 23));
            const auto level = [ring](double base) { return std::clamp(int(std::lround(base + ring)), 0, 255); };
            row[x] = qRgb(level(50 + 150.0 * x / w), level(50 + 150.0 * y / h), level(200 - 120.0 * x / w));
        }
    }
    return image;
}

bool writeJpeg(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    return writer.write(image);
}

// How far an image is from the source, over every colour value of the part of the source it
// covers from (dx, dy) (red, green, blue; alpha must be opaque).
struct Difference {
    double mean = 0;       // levels
    double withinFour = 0; // share of values at most 4 levels off
    int max = 0;
    long translucent = 0;
};

Difference differenceFrom(const QImage& source, const QImage& result, int dx = 0, int dy = 0)
{
    const QImage a = source.convertToFormat(QImage::Format_RGB32);
    const QImage b = result.convertToFormat(QImage::Format_ARGB32);
    Difference d;
    long count = 0, withinFour = 0;
    double sum = 0;
    for (int y = 0; y < b.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(a.constScanLine(y + dy)) + dx;
        const auto* r = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < b.width(); ++x) {
            d.translucent += qAlpha(r[x]) != 255;
            for (int e : {std::abs(qRed(s[x]) - qRed(r[x])), std::abs(qGreen(s[x]) - qGreen(r[x])),
                          std::abs(qBlue(s[x]) - qBlue(r[x]))}) {
                sum += e;
                withinFour += e <= 4;
                d.max = std::max(d.max, e);
                ++count;
            }
        }
    }
    d.mean = count ? sum / count : 0;
    d.withinFour = count ? double(withinFour) / count : 0;
    return d;
}

// A 600 x 400 cut from the middle of each, and their difference x 8, for a person to look at.
void saveCentreCuts(const QImage& source, const QImage& result, const std::string& name)
{
    const QRect cut(source.width() / 2 - 300, source.height() / 2 - 200, 600, 400);
    const QImage a = source.copy(cut).convertToFormat(QImage::Format_RGB32);
    const QImage b = result.copy(cut).convertToFormat(QImage::Format_RGB32);
    QImage difference(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const auto amplified = [](int e) { return std::min(255, 8 * std::abs(e)); };
            difference.setPixel(x, y, qRgb(amplified(qRed(p) - qRed(q)), amplified(qGreen(p) - qGreen(q)),
                                           amplified(qBlue(p) - qBlue(q))));
        }
    savePicture(b, "full-size-" + name + ".png");
    savePicture(difference, "full-size-" + name + "-difference.png");
}

// The layered document's composite (R, G, B, A planes) as an image.
QImage compositeImage(const psdtest::Document& document, const std::vector<psdtest::Bytes>& planes)
{
    QImage image(int(document.width), int(document.height), QImage::Format_ARGB32);
    const size_t w = document.width;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (size_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            row[x] = qRgba(planes[0][i], planes[1][i], planes[2][i], planes.size() > 3 ? planes[3][i] : 255);
        }
    }
    return image;
}

} // namespace

class FullSize : public PreviewTest {
protected:
    // Opens the photo file as the browser does and waits until the editor holds it whole,
    // with the unedited photo's file written (the layered document reads it).
    EditorViewController* openFile(const QString& path)
    {
        const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(path);
        EXPECT_TRUE(full.error.isEmpty()) << full.error.toStdString();
        if (full.image.isNull()) return nullptr;
        auto* editor = new EditorViewController;
        editor->setSelectedImage(full.image);
        editor->setSelectedImageSize(full.image.size());
        editor->glView()->setContentScaleFactor(2);
        editor->setPreviewMaker(previewMakerFor(share));
        navigation->pushViewController(editor, false);
        // A large photo's engine takes a while on a software renderer beside other tests.
        EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->engineBeingBuilt(); }, 4 * kWaitMs));
        editor->glView()->renderDrawable();
        EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->originalWritten(); }, kWaitMs));
        return editor;
    }

    // Saves through the album saver of the photo library's folder and reads the JPEG back.
    QImage saveToAlbum(EditorViewController* editor)
    {
        FolderPhotoLibrary library(library_.path());
        editor->setAlbumSaver([&library](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                         const QVariantMap& metadata,
                                         std::function<void(const QUrl&, const QString&)> done) {
            QUrl url;
            QString error;
            library.writeImage(pixels, metadata, album, &url, &error);
            done(url, error);
        });
        std::optional<QUrl> saved;
        editor->saveImageWithCompletion([&saved](bool ok, const QUrl& url) { saved = ok ? url : QUrl(); });
        EXPECT_TRUE(QTest::qWaitFor([&saved] { return saved.has_value(); }, kWaitMs));
        editor->setAlbumSaver({});
        if (!saved || saved->isEmpty()) return QImage();
        EXPECT_TRUE(saved->toLocalFile().startsWith(library_.filePath("Lumetta/")));
        QImageReader reader(saved->toLocalFile());
        EXPECT_EQ(reader.format(), "jpeg");
        reader.setAllocationLimit(0);
        return reader.read();
    }

    // Writes the layered document and reads its composite back with our own reader; the
    // document's size comes back in *size.
    QImage exportDocument(EditorViewController* editor, QSize* size)
    {
        const QString path = library_.filePath("document.psd");
        std::atomic<bool> done{false};
        std::optional<QString> written;
        editor->savePSDWithFilename("", path, [&](const std::optional<QString>& result) {
            written = result;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done.load(); }, kWaitMs * 4));
        if (!written) return QImage();
        psdtest::Document document;
        std::string problem;
        std::vector<psdtest::Bytes> planes;
        {
            const psdtest::Bytes file = psdtest::readFile(path.toStdString());
            QFile::remove(path);
            EXPECT_TRUE(psdtest::parseDocument(file, document, problem)) << problem;
            EXPECT_TRUE(psdtest::decodeComposite(file, document, planes));
        }
        *size = QSize(int(document.width), int(document.height));
        // Every layer of pixels covers the whole document.
        for (const psdtest::Record& record : document.records) {
            if (record.right - record.left == 0) continue;   // a group's or an adjustment's
            EXPECT_EQ(QSize(record.right - record.left, record.bottom - record.top), *size) << record.pascalName;
        }
        return planes.size() >= 3 ? compositeImage(document, planes) : QImage();
    }

    QTemporaryDir library_;
};

// Thresholds. Through the engine alone (the layered document, the square crop) the photo
// comes back within 2 levels. The album's JPEG is the photo coded a second time (quality 95,
// the source's own quality): at most 1 level off on average, 99 % of the values within 4 levels.
class FullSizePhoto : public FullSize, public ::testing::WithParamInterface<QSize> {};

TEST_P(FullSizePhoto, ComesOutWholeInTheAlbumAndTheLayeredDocument)
{
    const QSize size = GetParam();
    const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    const QString path = library_.filePath(QString::fromStdString(name) + ".jpg");
    ASSERT_TRUE(writeJpeg(patternPhoto(size.width(), size.height()), path));
    // The oracle: the file as a decoder reads it.
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    const QImage source = reader.read();
    ASSERT_EQ(source.size(), size);

    EditorViewController* editor = openFile(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(QSize(MirovaSystem::getInstance()->width(), MirovaSystem::getInstance()->height()), size);
    EXPECT_EQ(editor->reducedNotice(), nullptr) << "nothing was reduced";

    const QImage album = saveToAlbum(editor);
    ASSERT_EQ(album.size(), size) << "the album's JPEG";
    const Difference inAlbum = differenceFrom(source, album);
    EXPECT_LE(inAlbum.mean, 1.0);
    EXPECT_GE(inAlbum.withinFour, 0.99);
    saveCentreCuts(source, album, name + "-album");

    QSize documentSize;
    const QImage composite = exportDocument(editor, &documentSize);
    EXPECT_EQ(documentSize, size) << "the layered document";
    ASSERT_EQ(composite.size(), size);
    const Difference inDocument = differenceFrom(source, composite);
    EXPECT_LE(inDocument.max, 2);
    EXPECT_EQ(inDocument.translucent, 0);
    saveCentreCuts(source, composite, name + "-document");
    std::printf("%s: album mean %.3f, within 4: %.5f, max %d; document mean %.3f, max %d\n", name.c_str(),
                inAlbum.mean, inAlbum.withinFour, inAlbum.max, inDocument.mean, inDocument.max);
}

// 24 and 45 megapixels, each a test of its own so that they can run side by side.
INSTANTIATE_TEST_SUITE_P(Megapixels, FullSizePhoto, ::testing::Values(QSize(6000, 4000), QSize(8256, 5504)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

TEST_F(FullSize, OpenInHandsThePhotoAtItsSizeAndTheSquareCropIsTheCropsSizeInPhotoPixels)
{
    const QString path = library_.filePath("6000x4000.jpg");
    ASSERT_TRUE(writeJpeg(patternPhoto(6000, 4000), path));
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    const QImage source = reader.read();
    EditorViewController* editor = openFile(path);
    ASSERT_NE(editor, nullptr);
    editor->onSaveButtonTap(editor->mvTopBar()->rightButton());
    auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));

    // "Open in" hands over the whole photo, as the album's JPEG is written.
    preview->onOpeninTap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !share.opened.isEmpty(); }, kWaitMs));
    QImageReader handed(share.opened.front());
    handed.setAllocationLimit(0);
    const QImage opened = handed.read();
    ASSERT_EQ(opened.size(), QSize(6000, 4000)) << "Open in";
    const Difference inOpened = differenceFrom(source, opened);
    EXPECT_LE(inOpened.mean, 1.0);
    EXPECT_GE(inOpened.withinFour, 0.99);
    EXPECT_EQ(inOpened.translucent, 0);

    preview->onInstagramTap();
    auto* crop = qobject_cast<PreviewInstagramViewController*>(navigation->topViewController());
    ASSERT_NE(crop, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
    EXPECT_EQ(crop->imageToCrop().size(), QSize(6000, 4000)) << "the photo at its own size";

    struct Case {
        const char* name;
        std::function<void()> gesture;
        QRect inPhoto;   // the square in the photo's pixels
    };
    const Case cases[] = {
        // A double tap from fit fills the square: the photo's middle 4000 x 4000.
        {"fill", [crop] { crop->onDoubleTapGesture(); }, {1000, 0, 4000, 4000}},
        // A pinch to twice that: the middle 2000 x 2000.
        {"zoomed",
         [crop] {
             crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Changed, 2.0);
             crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Ended, 2.0);
         },
         {2000, 1000, 2000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.gesture();
        const QImage square = crop->getImageFromCrop();
        ASSERT_EQ(square.size(), c.inPhoto.size()) << "the crop's size in photo pixels";
        const Difference d = differenceFrom(source, square, c.inPhoto.x(), c.inPhoto.y());
        EXPECT_LE(d.max, 2);
        EXPECT_EQ(d.translucent, 0);
        saveCentreCuts(source.copy(c.inPhoto), square, std::string("square-") + c.name);
        savePicture(square.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                    std::string("full-size-square-") + c.name + "-whole.png");
    }
}

TEST_F(FullSize, APhotoOf20000By15000IsDecodedForTheEditorAtTheLargestSide)
{
    // At the real largest side, through the photo browser's decoder and its memory budget.
    const QString path = library_.filePath("20000x15000.jpg");
    {
        QImage huge(20000, 15000, QImage::Format_RGB32);
        huge.fill(QColor(90, 120, 150));
        ASSERT_TRUE(writeJpeg(huge, path));
    }
    const int m = photoside::max();
    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(path);
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.image.size(), QSize(20000, 15000).scaled(m, m, Qt::KeepAspectRatio));
    EXPECT_EQ(kit::sourceSizeOf(full.image), QSize(20000, 15000));
    const QColor middle = full.image.pixelColor(m / 2, 100);   // within the JPEG's rounding
    EXPECT_NEAR(middle.red(), 90, 2);
    EXPECT_NEAR(middle.green(), 120, 2);
    EXPECT_NEAR(middle.blue(), 150, 2);
}

TEST_F(FullSize, APhotoLargerThanTheLargestSideIsReducedOnEitherWayInAndTheEditorSaysSo)
{
    // A largest side of 1024 for this test stands in for the context's limit.
    const LargestSideForTest largest(1024);
    const QString path = library_.filePath("1600x1200.jpg");
    ASSERT_TRUE(writeJpeg(patternPhoto(1600, 1200), path));
    struct Case {
        const char* name;
        std::function<QImage()> decode;
    };
    const Case cases[] = {
        {"the photo browser", [&path] { return PhotoImageManager::decodeFullImage(path).image; }},
        {"a hand-over", [&path] { return loadImageFromUrl(QUrl::fromLocalFile(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage decoded = c.decode();
        ASSERT_EQ(decoded.size(), QSize(1024, 768)) << "decoded reduced";
        EXPECT_EQ(kit::sourceSizeOf(decoded), QSize(1600, 1200));
        EditorViewController* editor = openEditor(decoded);
        ASSERT_NE(editor->reducedNotice(), nullptr);
        EXPECT_EQ(editor->reducedNotice()->textView()->text(), "Reduced from 1600 x 1200 to 1024 x 768");
        EXPECT_EQ(saveToAlbum(editor).size(), QSize(1024, 768));
        navigation->popViewController(false);
        QCoreApplication::processEvents();
    }
}
