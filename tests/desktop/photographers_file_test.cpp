// A photographer's file in, the same photo out, through the program as it starts. A photo in
// Adobe RGB (1998) — the shared portrait enlarged with a grain of its own, converted into
// Adobe RGB with LittleCMS, tagged with the profile and, by exiftool, with capture dates,
// GPS, copyright, artist, XMP creator, rights and keywords and IPTC keywords — is named on
// the command line: a camera's JPEG of 6000 x 4000, and a phone's HEIC of 4032 x 3024 made
// of such a JPEG by heif-enc. The start runs as the program's does: the command line read,
// the launch hand-over waited for, the root navigation whose start rule opens the editor,
// wired as the program wires it. The editor builds its engine and, unedited, goes to the
// preview, whose "Export to Photoshop" writes the layered document into the cloud folder
// and saves the photo into the album as "Save to Photoroll" does.
//
// Both files come out at the photo's size with its metadata (exiftool reads them back),
// tagged sRGB, upright, marked as ours and modified now; their pixels are within CIEDE2000
// mean 1 and 99th percentile 3 of an independent conversion of the source: the published
// Adobe RGB (1998) and sRGB primaries, white and curves computed here, the differences by
// LittleCMS's CIEDE2000. Pictures: test-output/acceptance/ (centre cuts, differences x 8,
// the whole photo) and the editor as it first shows the photo in test-output/desktop/.
#include "desktop_window.h"

#include "AppDelegate.h"
#include "CloudDriveFolder.h"
#include "CloudFolderChooser.h"
#include "LaunchOptions.h"
#include "PhotosViewController.h"
#include "PreviewExportViewController.h"
#include "PreviewViewController.h"
#include "ScreenWiring.h"
#include "MVTopBar.h"
#include "colour_oracle.h"
#include "exiftool_oracle.h"
#include "heif_fixtures.h"
#include "psd_test_support.h"
#include "testoutput.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// --- The photo -------------------------------------------------------------------------------

// The shared portrait's middle band filling the size, smoothly enlarged, with a film grain
// (brightness and a little colour) in every pixel; sRGB.
QImage photoScene(QSize size)
{
    const QImage portrait(QString::fromStdString(testing_support::portraitPath()));
    QImage scene(size, QImage::Format_RGB32);
    {
        QPainter painter(&scene);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double band = double(portrait.width()) * size.height() / size.width();
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), portrait,
                          QRectF(0, (portrait.height() - band) / 2, portrait.width(), band));
    }
    std::mt19937 random(35);
    std::normal_distribution<float> grain(0, 3.0f), tint(0, 1.0f);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(scene.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float g = grain(random);
            const auto level = [g](int v, float t) { return std::clamp(int(std::lround(v + g + t)), 0, 255); };
            row[x] = qRgb(level(qRed(row[x]), tint(random)), level(qGreen(row[x]), 0), level(qBlue(row[x]), tint(random)));
        }
    }
    return scene;
}

// The sRGB pixels converted in place into the bundle's Adobe RGB (1998) profile by LittleCMS.
bool convertToAdobeRgb(QImage& image)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE adobe = cmsOpenProfileFromFile("assets/profiles/AdobeRGB1998.icc", "r");
    cmsHTRANSFORM transform =
        adobe ? cmsCreateTransform(srgb, TYPE_BGRA_8, adobe, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
    if (transform) {
        cmsDoTransformLineStride(transform, image.constBits(), image.bits(), image.width(), image.height(),
                                 image.bytesPerLine(), image.bytesPerLine(), 0, 0);
        cmsDeleteTransform(transform);
    }
    if (adobe) cmsCloseProfile(adobe);
    cmsCloseProfile(srgb);
    return transform != nullptr;
}

// The photographer's JPEG: the scene in Adobe RGB at quality 95, tagged by exiftool.
::testing::AssertionResult makePhotographersJpeg(const QString& path, QSize size)
{
    QImage photo = photoScene(size);
    if (!convertToAdobeRgb(photo)) return ::testing::AssertionFailure() << "no Adobe RGB profile in the bundle";
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    if (!writer.write(photo)) return ::testing::AssertionFailure() << writer.errorString().toStdString();
    return exiftool_oracle::tagSourcePhoto(path, size.width(), size.height());
}

// The pixels of a HEIF file as stored (R, G, B), by libheif, with no colour conversion.
QImage heifPixelsAsStored(const QString& path)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    QImage image;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        image = QImage(plane, heif_image_get_width(decoded, heif_channel_interleaved),
                       heif_image_get_height(decoded, heif_channel_interleaved), stride, QImage::Format_RGB888)
                    .convertToFormat(QImage::Format_RGB32);
    }
    if (decoded) heif_image_release(decoded);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(context);
    return image;
}

// --- The independent conversion: published primaries, white and curves, in doubles --------

using colour_oracle::Vec;

// The source's Adobe RGB levels as linear sRGB (clipped to the sRGB gamut), and back.
class Oracle {
public:
    Vec linearSrgb(QRgb adobe) const { return adobe_.linearSrgb(qRed(adobe), qGreen(adobe), qBlue(adobe)); }
    static Vec linearOf(QRgb srgb) { return colour_oracle::linearOfSrgb(qRed(srgb), qGreen(srgb), qBlue(srgb)); }
    static cmsCIELab lab(const Vec& linear)
    {
        const Vec lab = colour_oracle::labOfLinearSrgb(linear);
        return {lab[0], lab[1], lab[2]};
    }
    static QRgb encoded(const Vec& linear)
    {
        const auto level = [](double v) { return int(std::lround(255 * colour_oracle::srgbEncode(v))); };
        return qRgb(level(linear[0]), level(linear[1]), level(linear[2]));
    }

private:
    colour_oracle::Oracle adobe_{colour_oracle::kAdobe};
};

struct Figures {
    double mean = 0, p99 = 0, max = 0;
};

// CIEDE2000 of every pixel of the result (of every step-th in each direction) against the
// source converted by the oracle.
Figures deltaE2000(const Oracle& oracle, const QImage& source, const QImage& result, int step = 1)
{
    std::vector<float> values;
    values.reserve(size_t(source.width() / step + 1) * size_t(source.height() / step + 1));
    double sum = 0;
    for (int y = 0; y < source.height(); y += step) {
        const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(result.constScanLine(y));
        for (int x = 0; x < source.width(); x += step) {
            const cmsCIELab expected = Oracle::lab(oracle.linearSrgb(s[x]));
            const cmsCIELab got = Oracle::lab(oracle.linearOf(r[x]));
            const double e = cmsCIE2000DeltaE(&expected, &got, 1, 1, 1);
            sum += e;
            values.push_back(float(e));
        }
    }
    Figures f;
    if (values.empty()) return f;
    f.mean = sum / double(values.size());
    const size_t p99 = std::min(values.size() - 1, size_t(double(values.size()) * 0.99));
    std::nth_element(values.begin(), values.begin() + long(p99), values.end());
    f.p99 = values[p99];
    f.max = *std::max_element(values.begin(), values.end());
    return f;
}

// The 600 x 400 middle of the source as stored (no colour management) and converted by the
// oracle, the album's JPEG and the layered document, with both differences x 8; below, the
// whole of the oracle's, the album's and the document's photo at 600 x 400.
QImage comparison(const Oracle& oracle, const QImage& source, const QImage& album, const QImage& document)
{
    const QRect cut(source.width() / 2 - 300, source.height() / 2 - 200, 600, 400);
    QImage expected(cut.size(), QImage::Format_RGB32);
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
            expected.setPixel(x, y, Oracle::encoded(oracle.linearSrgb(source.pixel(cut.x() + x, cut.y() + y))));
    const auto difference = [&](const QImage& result) {
        QImage d(cut.size(), QImage::Format_RGB32);
        for (int y = 0; y < cut.height(); ++y)
            for (int x = 0; x < cut.width(); ++x) {
                const QRgb p = expected.pixel(x, y), q = result.pixel(cut.x() + x, cut.y() + y);
                const auto amplified = [](int e) { return std::min(255, 8 * std::abs(e)); };
                d.setPixel(x, y, qRgb(amplified(qRed(p) - qRed(q)), amplified(qGreen(p) - qGreen(q)),
                                      amplified(qBlue(p) - qBlue(q))));
            }
        return d;
    };
    const auto whole = [](const QImage& image) {
        return image.scaled(600, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QImage oracleWhole(600, 400, QImage::Format_RGB32);
    const QImage sourceWhole = whole(source);   // the oracle is not linear in levels: near enough for a look
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) oracleWhole.setPixel(x, y, Oracle::encoded(oracle.linearSrgb(sourceWhole.pixel(x, y))));
    QImage sheet(1800, 1200, QImage::Format_RGB32);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, source.copy(cut));
    painter.drawImage(600, 0, expected);
    painter.drawImage(1200, 0, album.copy(cut));
    painter.drawImage(0, 400, document.copy(cut));
    painter.drawImage(600, 400, difference(album));
    painter.drawImage(1200, 400, difference(document));
    painter.drawImage(0, 800, oracleWhole);
    painter.drawImage(600, 800, whole(album));
    painter.drawImage(1200, 800, whole(document));
    return sheet;
}

// The layered document's composite (R, G, B planes) as an image.
QImage compositeOf(const QString& path, QSize* size)
{
    const psdtest::Bytes file = psdtest::readFile(path.toStdString());
    psdtest::Document document;
    std::string problem;
    std::vector<psdtest::Bytes> planes;
    EXPECT_TRUE(psdtest::parseDocument(file, document, problem)) << problem;
    *size = QSize(int(document.width), int(document.height));
    if (!psdtest::decodeComposite(file, document, planes) || planes.size() < 3) return QImage();
    QImage image(*size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const size_t i = size_t(y) * document.width + size_t(x);
            row[x] = qRgb(planes[0][i], planes[1][i], planes[2][i]);
        }
    }
    return image;
}

QImage readWhole(const QString& path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    QStringList paths;
    for (const QFileInfo& file : QDir(folder).entryInfoList({pattern}, QDir::Files)) paths << file.absoluteFilePath();
    return paths;
}

// --- The program ------------------------------------------------------------------------------

struct SourceFormat {
    const char* name;
    const char* fileName;
    QSize size;
    bool heic;   // made from the JPEG by heif-enc, which carries its profile, EXIF and XMP (HEIF has no IPTC)
};
void PrintTo(const SourceFormat& format, std::ostream* out) { *out << format.name; }

class PhotographersFile : public DesktopWindow, public ::testing::WithParamInterface<SourceFormat> {
protected:
    // The album, the documents and the cloud folder: the process's own (the photo library
    // is made once a process), emptied before each photo.
    static QDir home()
    {
        static QTemporaryDir folder;
        return QDir(folder.path());
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        for (const char* made : {"Pictures", "Cloud", "Documents", "from-camera"}) {
            QDir(home().filePath(made)).removeRecursively();
            ASSERT_TRUE(home().mkpath(made));
        }
        qputenv("LUMETTA_PICTURES_DIR", QFile::encodeName(home().filePath("Pictures")));
        qputenv(CloudDriveFolder::kEnvironmentVariable, QFile::encodeName(home().filePath("Cloud")));
        PreviewExportViewController::setDocumentsDirectory(home().filePath("Documents"));
        kit::UserDefaults::standard().removeObjectForKey(CloudDriveFolder::kDefaultsKey);
        CloudFolderChooser::setDialog([](const QString&, const QString&, const QStringList&) {
            ADD_FAILURE() << "the configured cloud folder was asked for again";
            return QString();
        });
        AppDelegate::setCrashReportDirectory(home().filePath("crashes"));
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
        KSPasteboard::shared().resetForTesting();
    }

    void TearDown() override
    {
        DesktopWindow::TearDown();
        CloudFolderChooser::setDialog({});
        delegate.reset();
    }

    // The start with the path as its argument, as the program's entry runs it: the command
    // line read, the launch hand-over waited for, then the window with the browser at the
    // root, the editor and the preview's screens wired as the program wires them.
    void start(const QString& argument, const QString& workingDirectory)
    {
        const LaunchOptions launch = LaunchOptions::parse({argument}, workingDirectory);
        ASSERT_EQ(launch.action, LaunchOptions::Action::Run) << launch.error.toStdString();
        delegate = std::make_unique<AppDelegate>();
        delegate->didFinishLaunching(launch.url, launch.sourceApplication);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->isLoadingHandOverImage(); }, 60000));
        ASSERT_TRUE(delegate->openFailure().isEmpty()) << delegate->openFailure().toStdString();
        openWindow({}, [this] {
            shell = new MVNavigationViewController(new PhotosViewController);
            kit::ScreenFactory& screens = shell->screenFactory();
            screens.registerScreen("Main", "editorVC", [&screens] {
                auto* editor = new EditorViewController;
                prepareEditor(editor, &screens);
                return editor;
            });
            registerPreviewScreens(screens);
            registerShellScreens(*shell);
            return shell;
        }, QSize());
    }

    template <class T>
    T* waitForTop(int timeoutMs = 15000)
    {
        T* screen = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            screen = qobject_cast<T*>(shell->topViewController());
            return screen && !shell->isTransitioning();
        }, timeoutMs);
        return shown ? screen : nullptr;
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_P(PhotographersFile, OpenedFromTheCommandLineAndSavedUneditedComesOutTheSamePhoto)
{
    const SourceFormat format = GetParam();
    const QSize size = format.size;
    const QString folder = home().filePath("from-camera");
    const QString jpeg = folder + "/DSC_0035.jpg", path = folder + "/" + format.fileName;
    ASSERT_TRUE(makePhotographersJpeg(jpeg, size));
    if (format.heic) {
        ASSERT_EQ(heif_fixtures::runHeifEnc(jpeg, path, {"-q", "92"}), QString());
    }
    const QJsonObject sourceTags = exiftool_oracle::tags(path);
    const QString sourceProfile = exiftool_oracle::text(sourceTags, "ICC_Profile:ProfileDescription");
    ASSERT_TRUE(sourceProfile.startsWith("Adobe RGB (1998)")) << sourceProfile.toStdString();
    exiftool_oracle::expectKept(sourceTags, true, !format.heic);
    // The source's levels as stored, for the oracle.
    const QImage stored = format.heic ? heifPixelsAsStored(path) : readWhole(path);
    ASSERT_EQ(stored.size(), size);

    // Named relative to the folder the program is started in.
    start(format.fileName, folder);
    auto* editor = waitForTop<EditorViewController>(60000);
    ASSERT_NE(editor, nullptr) << "the start rule opened no editor";
    // A photo of 24 megapixels makes its engine for a while on a software renderer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mvCreated() && !editor->engineBeingBuilt(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->originalWritten() && !editor->selectedMetadata().isEmpty(); }, 60000));
    EXPECT_EQ(editor->selectedSourcePath(), path);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(QSize(MirovaSystem::getInstance()->width(), MirovaSystem::getInstance()->height()), size);
    EXPECT_EQ(editor->reducedNotice(), nullptr) << "nothing was reduced";
    hideHints();
    screenshot(std::string("photographers-file-") + format.name + "-editor.png");

    // Unedited: the top bar's save, then "Export to Photoshop" and the cloud folder, which
    // writes the layered document and saves the photo into the album.
    tap(editor->mvTopBar()->rightButton());
    auto* preview = waitForTop<PreviewViewController>();
    ASSERT_NE(preview, nullptr);
    tap(preview->exportButton());
    auto* exporting = waitForTop<PreviewExportViewController>();
    ASSERT_NE(exporting, nullptr);
    tap(exporting->saveToCloudButton());
    const QString cloudDocuments = home().filePath("Cloud/Documents"), album = home().filePath("Pictures/Lumetta");
    EXPECT_TRUE(QTest::qWaitFor([&] { return waitForTop<PhotosViewController>(100) != nullptr; }, 180000))
        << "the export did not end on the browser";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filesIn(album, "*.jpg").isEmpty(); }, 60000)) << "nothing in the album";
    const QStringList documents = filesIn(cloudDocuments, "*.psd"), saved = filesIn(album, "*.jpg");
    ASSERT_EQ(documents.size(), 1);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(QFileInfo(saved[0]).fileName(), QFileInfo(path).completeBaseName() + "-lumetta.jpg");

    // Metadata, by exiftool.
    const QJsonObject albumTags = exiftool_oracle::tags(saved[0]);
    EXPECT_EQ(exiftool_oracle::text(albumTags, "File:FileType"), "JPEG");
    exiftool_oracle::expectKept(albumTags, true, !format.heic);
    exiftool_oracle::expectRewritten(albumTags, size, true, false);
    const QJsonObject documentTags = exiftool_oracle::tags(documents[0]);
    EXPECT_EQ(exiftool_oracle::text(documentTags, "File:FileType"), "PSD");
    exiftool_oracle::expectKept(documentTags, true, !format.heic);
    exiftool_oracle::expectRewritten(documentTags, size, true, true);

    // Size and colour against the independent conversion.
    const QImage albumPixels = readWhole(saved[0]);
    ASSERT_EQ(albumPixels.size(), size) << "the album's JPEG";
    QSize documentSize;
    const QImage documentPixels = compositeOf(documents[0], &documentSize);
    EXPECT_EQ(documentSize, size) << "the layered document";
    ASSERT_EQ(documentPixels.size(), size);
    const Oracle oracle;
    const Figures inAlbum = deltaE2000(oracle, stored, albumPixels);
    const Figures inDocument = deltaE2000(oracle, stored, documentPixels);
    // The bounds tell colour management apart: the source's levels taken as sRGB are far off
    // (over every fourth pixel of every fourth row).
    const Figures unmanaged = deltaE2000(oracle, stored, stored, 4);
    std::printf("photographer's %s: album dE2000 mean %.3f p99 %.3f max %.2f; document mean %.3f p99 %.3f max %.2f; "
                "without colour management mean %.3f p99 %.3f\n",
                format.name, inAlbum.mean, inAlbum.p99, inAlbum.max, inDocument.mean, inDocument.p99, inDocument.max,
                unmanaged.mean, unmanaged.p99);
    EXPECT_GT(unmanaged.p99, 3.0);
    EXPECT_LE(inAlbum.mean, 1.0);
    EXPECT_LE(inAlbum.p99, 3.0);
    EXPECT_LE(inDocument.mean, 1.0);
    EXPECT_LE(inDocument.p99, 3.0);
    testing_support::saveQImagePng(comparison(oracle, stored, albumPixels, documentPixels), "acceptance",
                                   std::string("photographers-file-") + format.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Sources, PhotographersFile,
                         ::testing::Values(SourceFormat{"jpeg", "DSC_0035.jpg", QSize(6000, 4000), false},
                                           SourceFormat{"heic", "DSC_0035.heic", QSize(4032, 3024), true}),
                         [](const ::testing::TestParamInfo<SourceFormat>& info) { return std::string(info.param.name); });

} // namespace
