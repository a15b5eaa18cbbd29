// Saving an edited photo into the product album: the file, its name, and the metadata
// rewritten for an edited picture, read back with exiv2.
#include "FolderPhotoLibrary.h"
#include "KSPhotoLibrary.h"
#include "PhotoMetadata.h"
#include "exiftool_oracle.h"
#include "kit/FileProblem.h"
#include "photo_fixtures.h"
#include "testoutput.h"
#include "wait.h"

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QProcess>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary directory as the library root, wrapped by a KSPhotoLibrary over
// a FolderPhotoLibrary. The directory must be declared before the library, because members are
// built in declaration order and the library's initializer reads dir.path().
struct SaveFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<KSPhotoLibrary> library =
        std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(dir.path()));

    // Gathers what the completion reported. The calls field counts how often the completion ran,
    // so tests can check that it ran exactly once.
    struct Result {
        QUrl url;
        QString error;
        int calls = 0;
    };
    // Starts an asynchronous save and drives the event loop until the completion has run or ten
    // seconds pass. On a timeout it returns with calls still 0, and every check on url or error
    // then fails.
    Result save(const QImage& image, const QVariantMap& metadata, const QString& album = "Lumetta")
    {
        Result result;
        library->saveImage(image, album, metadata, [&result](const QUrl& url, const QString& error) {
            // Any completion delivered from the worker thread fails the test here, whatever its
            // result.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());   // completions come on the GUI thread
            result.url = url;
            result.error = error;
            ++result.calls;
        });
        QDeadlineTimer deadline(10000);
        while (result.calls == 0 && !deadline.hasExpired()) QTest::qWait(5);
        // The extra 50 ms leaves room for a second, unwanted completion to arrive, so checks that
        // calls equals 1 can catch a duplicate.
        QTest::qWait(50);
        return result;
    }
};

// A flat opaque fill: only the size of the pixels matters to the metadata and naming tests.
QImage testImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 90));
    return image;
}

// Reads the file with exiv2 and maps each EXIF key to its text form, reporting IPTC and XMP
// presence through the optional pointers. Callers look keys up with operator[], so a missing key
// yields an empty string and also inserts that key into the map.
std::map<std::string, std::string> exifOf(const QString& path, bool* hasIptc = nullptr, bool* hasXmp = nullptr)
{
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    std::map<std::string, std::string> out;
    for (const auto& d : image->exifData()) out[d.key()] = d.toString();
    if (hasIptc) *hasIptc = !image->iptcData().empty();
    if (hasXmp) *hasXmp = !image->xmpData().empty();
    return out;
}

// Matches the EXIF date form, four-digit year then colon-separated fields, for example "2021:06:01
// 10:00:00".
const QRegularExpression kExifDate("^\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d$");

} // namespace

TEST_F(SaveFixture, CameraSourceKeepsItsMetadataWithTheCaptureDates)
{
    // The output folder is kept after the run, so the source and the saved copy can be opened by
    // hand.
    const std::string out = testing_support::outputDir("photos/saved");
    const QString source = QString::fromStdString(out) + "/source.jpg";
    photo_tests::writeCameraJpeg(source);
    const QVariantMap metadata = PhotoMetadata::read(source);
    // These preconditions make sure the fixture really carries IPTC, XMP, a maker note and a
    // non-default orientation. Otherwise the later checks could pass because the data was absent,
    // not because it was kept.
    ASSERT_TRUE(metadata.contains(PhotoMetadata::kIPTC));
    ASSERT_TRUE(metadata.contains(PhotoMetadata::kXMP));
    ASSERT_TRUE(metadata.contains(PhotoMetadata::kMakerNote));
    EXPECT_EQ(metadata.value(PhotoMetadata::kOrientation).toInt(), 6);

    // Dates are written with ASCII digits whatever the interface language is.
    const QLocale previous;
    // Only the save runs under a locale with non-ASCII digits. The default is restored at once so
    // the assertions and later tests use the usual locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const Result result = save(testImage(300, 200), metadata);
    QLocale::setDefault(previous);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.calls, 1);
    const QString saved = result.url.toLocalFile();
    // The file lands in a subfolder of the library root named after the album argument.
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(dir.filePath("Lumetta")).absolutePath());
    // QFile::copy does not overwrite an existing file, so the copy from an earlier run is removed
    // first.
    QFile::remove(QString::fromStdString(out) + "/saved.jpg");
    QFile::copy(saved, QString::fromStdString(out) + "/saved.jpg");

    bool iptc = false, xmp = false;
    auto exif = exifOf(saved, &iptc, &xmp);
    EXPECT_TRUE(iptc);
    EXPECT_TRUE(xmp);
    // The saved pixels are already upright, so orientation becomes 1 and the source's 6 is
    // dropped. Software and DateTime are rewritten for the save, which is why DateTime must differ
    // from the source's value.
    EXPECT_EQ(exif["Exif.Image.Orientation"], "1");
    EXPECT_EQ(exif["Exif.Image.Software"], "Lumetta");
    EXPECT_TRUE(kExifDate.match(QString::fromStdString(exif["Exif.Image.DateTime"])).hasMatch())
        << exif["Exif.Image.DateTime"];
    EXPECT_NE(exif["Exif.Image.DateTime"], "2021:06:01 10:00:00");
    EXPECT_EQ(exif["Exif.Image.Make"], "TestCam");
    EXPECT_EQ(exif["Exif.Image.Model"], "TC-1");
    // Camera settings pass through unchanged as EXIF rationals and counts.
    EXPECT_EQ(exif["Exif.Photo.ExposureTime"], "1/125");
    EXPECT_EQ(exif["Exif.Photo.FNumber"], "28/10");
    EXPECT_EQ(exif["Exif.Photo.ISOSpeedRatings"], "200");
    // The copy sorts beside its original: the capture dates stay.
    EXPECT_EQ(exif["Exif.Photo.DateTimeOriginal"], "2021:06:01 09:59:58");
    EXPECT_EQ(exif["Exif.Photo.DateTimeDigitized"], "2021:06:01 09:59:59");
    EXPECT_EQ(exif["Exif.Photo.MakerNote"], "1 2 3 4 5 6 7 8");
    // Pixel dimensions describe the image that was saved (300 by 200), not the source.
    EXPECT_EQ(exif["Exif.Photo.PixelXDimension"], "300");
    EXPECT_EQ(exif["Exif.Photo.PixelYDimension"], "200");
    // GPS position and references are copied as written in the fixture.
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLatitudeRef"], "N");
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLatitude"], "52/1 31/1 1234/100");
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLongitude"], "13/1 24/1 0/1");
    QImageReader reader(saved);
    EXPECT_EQ(reader.size(), QSize(300, 200));
    EXPECT_EQ(reader.format(), "jpeg");
    // Named after its source, and tagged with the profile of its pixels.
    EXPECT_EQ(QFileInfo(saved).fileName(), "source-lumetta.jpg");
    // The pixels are tagged with an sRGB profile even when the source metadata came from a camera
    // file.
    EXPECT_EQ(reader.read().colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST_F(SaveFixture, AFullSizePhotoKeepsEveryFieldExiftoolWrote)
{
    // 24 megapixels, Adobe RGB, tagged by exiftool; read as the editor reads its source.
    const QString out = QString::fromStdString(testing_support::outputDir("photos/saved"));
    const QString source = out + "/full-size.jpg";
    QFile::remove(source);
    // exiftool builds a 6000 by 4000 tagged JPEG. Removing it first means a failed build cannot
    // leave a stale file behind.
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(source, 6000, 4000));
    const QVariantMap metadata = PhotoMetadata::read(source);
    // kSourceName holds the file name alone, without its folder, and the saved name is derived
    // from it.
    EXPECT_EQ(metadata.value(PhotoMetadata::kSourceName).toString(), "full-size.jpg");

    const Result result = save(testImage(6000, 4000), metadata);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const QString saved = result.url.toLocalFile();
    EXPECT_EQ(QFileInfo(saved).fileName(), "full-size-lumetta.jpg");
    const QJsonObject tags = exiftool_oracle::tags(saved);
    // Each tag listed by the oracle must read back from the saved file with the same text that
    // exiftool wrote into the source.
    for (const auto& [tag, value] : exiftool_oracle::keptTags())
        EXPECT_EQ(exiftool_oracle::text(tags, tag), value) << tag.toStdString();
    EXPECT_EQ(exiftool_oracle::text(tags, "File:ImageWidth"), "6000");
    EXPECT_EQ(exiftool_oracle::text(tags, "ExifIFD:ExifImageWidth"), "6000");
    EXPECT_EQ(exiftool_oracle::text(tags, "ExifIFD:ExifImageHeight"), "4000");
    // Fields tied to the new pixels are rewritten. The source's embedded thumbnail, IFD1, is not
    // carried into the saved file.
    EXPECT_EQ(exiftool_oracle::text(tags, "IFD0:Orientation"), "1");
    EXPECT_EQ(exiftool_oracle::text(tags, "IFD0:Software"), "Lumetta");
    EXPECT_EQ(exiftool_oracle::text(tags, "ICC_Profile:ProfileDescription"), "sRGB");
    EXPECT_FALSE(tags.contains("IFD1:ThumbnailImage"));
}

TEST_F(SaveFixture, AHeifPhotosMetadataIsReadAndKept)
{
    // heif-enc carries the JPEG's EXIF and XMP into the HEIF file (HEIF has no IPTC).
    const QString out = QString::fromStdString(testing_support::outputDir("photos/saved"));
    // The accented HEIF name tests non-ASCII paths both in reading the source and in deriving the
    // saved name.
    const QString jpeg = out + "/heif-source.jpg", heif = out + "/Été.heic";
    QFile::remove(jpeg);
    QFile::remove(heif);
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(jpeg, 320, 240));
    QProcess encode;
    // Merged channels let heif-enc's error output appear in the assertion message when encoding
    // fails.
    encode.setProcessChannelMode(QProcess::MergedChannels);
    encode.start("heif-enc", {"-q", "80", jpeg, "-o", heif});
    ASSERT_TRUE(encode.waitForFinished(60000) && encode.exitCode() == 0) << encode.readAll().toStdString();

    const QVariantMap metadata = PhotoMetadata::read(heif);
    ASSERT_TRUE(metadata.contains(PhotoMetadata::kExifBlock));
    ASSERT_TRUE(metadata.contains(PhotoMetadata::kXMPPacket));
    const Result result = save(testImage(320, 240), metadata);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // The stem keeps its accents and the extension becomes .jpg, whatever the source format.
    EXPECT_EQ(QFileInfo(result.url.toLocalFile()).fileName(), "Été-lumetta.jpg");
    const QJsonObject tags = exiftool_oracle::tags(result.url.toLocalFile());
    for (const auto& [tag, value] : exiftool_oracle::keptTags())
        if (!tag.startsWith("IPTC:")) EXPECT_EQ(exiftool_oracle::text(tags, tag), value) << tag.toStdString();
}

TEST_F(SaveFixture, PngAndTiffSourcesKeepTheirMetadataToo)
{
    // The same photo as PNG and TIFF (ImageMagick), its tags copied over by exiftool.
    const QString out = QString::fromStdString(testing_support::outputDir("photos/saved"));
    const QString jpeg = out + "/format-source.jpg";
    QFile::remove(jpeg);
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(jpeg, 240, 160));
    // One source JPEG yields both formats. The saved file is removed at the end of each pass, so
    // the next format's save again gets the unnumbered name.
    for (const char* format : {"png", "tif"}) {
        SCOPED_TRACE(format);
        const QString source = out + "/format-source." + format;
        QFile::remove(source);
        QProcess convert;
        convert.start("convert", {jpeg, source});
        ASSERT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0);
        // exiftool copies every tag group from the JPEG into the converted file, so both formats
        // carry the same set of tags.
        ASSERT_TRUE(exiftool_oracle::write(source, {"-tagsFromFile", jpeg, "-all:all"}));

        const Result result = save(testImage(240, 160), PhotoMetadata::read(source));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(QFileInfo(result.url.toLocalFile()).fileName(), "format-source-lumetta.jpg")
            << "the first save of each: the album is emptied in between";
        const QJsonObject tags = exiftool_oracle::tags(result.url.toLocalFile());
        for (const auto& [tag, value] : exiftool_oracle::keptTags())
            EXPECT_EQ(exiftool_oracle::text(tags, tag), value) << tag.toStdString();
        QFile::remove(result.url.toLocalFile());
    }
}

TEST_F(SaveFixture, AnXmpPacketTooLongForAJpegLosesItsHistoryNotThePhoto)
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Ada Fotografin";
    Exiv2::XmpTextValue history;
    history.setXmpArrayType(Exiv2::XmpValue::xaSeq);
    xmp.add(Exiv2::XmpKey("Xmp.xmpMM.History"), &history);
    for (int i = 1; i <= 1500; ++i) {
        const std::string event = "Xmp.xmpMM.History[" + std::to_string(i) + "]";
        xmp[event + "/stEvt:action"] = "saved";
        xmp[event + "/stEvt:softwareAgent"] = "An editor of photos, version " + std::to_string(i);
    }
    std::string packet;
    ASSERT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
    ASSERT_GT(packet.size(), 65536u);
    const QVariantMap metadata{{PhotoMetadata::kXMPPacket, QByteArray::fromStdString(packet)},
                               {PhotoMetadata::kSourceName, "long-history.jpg"}};
    // The save must still succeed. The checks below show that the creator survives while the
    // history array is dropped.
    const Result result = save(testImage(64, 48), metadata);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const QJsonObject tags = exiftool_oracle::tags(result.url.toLocalFile());
    EXPECT_EQ(exiftool_oracle::text(tags, "XMP-dc:Creator"), "Ada Fotografin");
    EXPECT_FALSE(tags.contains("XMP-xmpMM:HistoryAction"));
}

TEST_F(SaveFixture, DamagedMetadataBlocksAreLeftOutAndThePhotoIsSaved)
{
    // A short, malformed EXIF block. Each case below carries exactly one damaged block of a single
    // kind.
    const QByteArray tiffHeaderOnly("II*\0\x08\0\0\0\xff\xff", 10);
    const struct {
        const char* what;
        QVariantMap metadata;
    } cases[] = {
        {"EXIF", {{PhotoMetadata::kExifBlock, tiffHeaderOnly}}},
        {"IPTC", {{PhotoMetadata::kIPTCBlock, QByteArray("\x1c\x02\x19\xff\xff", 5)}}},
        {"XMP", {{PhotoMetadata::kXMPPacket, QByteArray("<x:xmpmeta><rdf:RDF><unclosed")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = save(testImage(32, 24), c.metadata);
        // A damaged block must not make the save fail.
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        const QJsonObject tags = exiftool_oracle::tags(result.url.toLocalFile());
        // The fields the save writes itself are still present. No exiftool warning means the
        // file's structure reads cleanly.
        EXPECT_EQ(exiftool_oracle::text(tags, "IFD0:Software"), "Lumetta");
        EXPECT_EQ(exiftool_oracle::text(tags, "IFD0:Orientation"), "1");
        EXPECT_EQ(exiftool_oracle::text(tags, "ICC_Profile:ProfileDescription"), "sRGB");
        EXPECT_FALSE(tags.contains("ExifTool:Warning")) << exiftool_oracle::text(tags, "ExifTool:Warning").toStdString();
    }
}

TEST_F(SaveFixture, SourceWithoutMetadata)
{
    // An empty map stands for a source with no metadata at all.
    const Result result = save(testImage(64, 48), QVariantMap());
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    auto exif = exifOf(result.url.toLocalFile());
    EXPECT_EQ(exif["Exif.Image.Orientation"], "1");
    EXPECT_EQ(exif["Exif.Image.Software"], "Lumetta");
    EXPECT_TRUE(kExifDate.match(QString::fromStdString(exif["Exif.Image.DateTime"])).hasMatch());
    // Only IFD0 entries may exist. The operator[] lookups above insert only keys with that same
    // prefix, so they cannot trip this loop.
    for (const auto& [key, value] : exif) {
        EXPECT_EQ(key.rfind("Exif.Image.", 0), 0u) << key;   // no Exif or GPS entries
    }
}

TEST_F(SaveFixture, SavesAreNamedAfterTheirSourceAndNumberedWhenTaken)
{
    // The source's file name, as the metadata read from the file carries it.
    const struct {
        QString source;
        // Cases run in order against one album, so names taken by earlier cases affect later ones.
        QStringList names;   // of three saves in a row
    } cases[] = {
        {"IMG_2041.JPG", {"IMG_2041-lumetta.jpg", "IMG_2041-lumetta-2.jpg", "IMG_2041-lumetta-3.jpg"}},
        {"IMG_2041-lumetta.jpg", {"IMG_2041-lumetta-4.jpg", "IMG_2041-lumetta-5.jpg", "IMG_2041-lumetta-6.jpg"}},
        {"Été à Paris.heic", {"Été à Paris-lumetta.jpg", "Été à Paris-lumetta-2.jpg", "Été à Paris-lumetta-3.jpg"}},
        {".hidden.png", {"hidden-lumetta.jpg", "hidden-lumetta-2.jpg", "hidden-lumetta-3.jpg"}},
    };
    // Second case worked through: its stem "IMG_2041-lumetta" is not given a second suffix. The
    // unnumbered name and -2 and -3 were taken by the first case, so numbering starts at -4.
    // Upper-case .JPG becomes .jpg, and the leading dot of ".hidden.png" is dropped so the saved
    // file is not hidden.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        for (const QString& expected : c.names) {
            const Result result = save(testImage(16, 16), QVariantMap{{PhotoMetadata::kSourceName, c.source}});
            ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            EXPECT_EQ(QFileInfo(result.url.toLocalFile()).fileName(), expected);
        }
    }
    // Without a name (the camera's hand-over), the time of the save names it.
    const QRegularExpression dated("^Lumetta_\\d{8}_\\d{6}(-\\d+)?\\.jpg$");
    const Result first = save(testImage(16, 16), QVariantMap());
    const Result second = save(testImage(16, 16), QVariantMap());
    EXPECT_TRUE(dated.match(QFileInfo(first.url.toLocalFile()).fileName()).hasMatch()) << first.url.toString().toStdString();
    EXPECT_TRUE(dated.match(QFileInfo(second.url.toLocalFile()).fileName()).hasMatch());
    EXPECT_NE(first.url, second.url);
}

TEST_F(SaveFixture, SavesNeverOverwriteAndMakeOneAlbum)
{
    // The spy is attached before any save, so every reload signal is counted.
    QSignalSpy reloads(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    QSet<QString> names;
    for (int i = 0; i < 3; ++i) {
        const Result result = save(testImage(32, 32), QVariantMap());
        ASSERT_TRUE(result.error.isEmpty());
        names.insert(result.url.toLocalFile());
    }
    // Three saves in quick succession still produce three distinct files, and none is overwritten.
    EXPECT_EQ(names.size(), 3);   // same second, three files
    // Readable as the person's other pictures are, not private like a temporary file.
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo(name).permissions().testFlag(QFileDevice::ReadOther)) << name.toStdString();
    QDir root(dir.path());
    EXPECT_EQ(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Lumetta"});
    // Hidden files are listed too, so a dot-named part file left behind would push the count above
    // 3.
    EXPECT_EQ(QDir(dir.filePath("Lumetta")).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary left
    // Reloads arrive asynchronously, so QTRY polls for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 3, 5000);   // each save reloads the list
    ASSERT_TRUE(library->photoLibraryItems());
    EXPECT_EQ(library->photoLibraryItems()->assetCount(), 3);
    EXPECT_EQ(library->backend().albums().size(), 1);
}

TEST_F(SaveFixture, FailureCallsTheCompletionOnceWithTheReason)
{
    // "Lumetta" is a plain file here, so the album folder cannot be made.
    QFile blocker(dir.filePath("Lumetta"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy reloads(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    const Result result = save(testImage(32, 32), QVariantMap());
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(result.url.isEmpty());
    // The extra wait gives a late reload signal time to show up. A failed save must not emit one.
    QTest::qWait(200);
    EXPECT_EQ(reloads.count(), 0);
    // A null image is refused with an error rather than written.
    const Result bad = save(QImage(), QVariantMap());
    EXPECT_FALSE(bad.error.isEmpty());
    // An album path that climbs out of the library root is refused.
    const Result unsafe = save(testImage(8, 8), QVariantMap(), "../outside");
    EXPECT_FALSE(unsafe.error.isEmpty());
}

// A full disk and a read-only file system need a mount, which a test in a container may
// not make (and root writes through permissions): those faults are made through the
// writers' one hook (kit::failWritesUnder). A file where the album's folder should be is real.
TEST_F(SaveFixture, AFailedSaveSaysWhyInThePersonsWordsAndLeavesNothing)
{
    const QByteArray savedHome = qgetenv("HOME");
    // HOME is set to the parent of the library root, so the error text names the album relative to
    // it. If dir is /tmp/abc, album reads "abc/Lumetta".
    qputenv("HOME", QFile::encodeName(QFileInfo(dir.path()).absolutePath()));
    const QString album = QFileInfo(dir.path()).fileName() + "/Lumetta";
    struct Case {
        int fault;
        QString said;
    };
    const Case cases[] = {
        {ENOSPC, "The disk holding " + album + " is full"},
        {EROFS, album + " is read-only"},
    };
    for (const Case& c : cases) {
        // Writes under the album folder now fail with the given errno, which stands in for a full
        // or read-only disk.
        kit::failWritesUnder(dir.filePath("Lumetta"), c.fault);
        const Result result = save(testImage(32, 32), QVariantMap());
        EXPECT_EQ(result.error, c.said);
        EXPECT_TRUE(result.url.isEmpty());
        // The fault is cleared before the folder is listed, so listing and the next case are
        // unaffected.
        kit::failWritesUnder(QString(), 0);
        // Hidden files are included, so a part file left by the failed write would show up here.
        EXPECT_EQ(QDir(dir.filePath("Lumetta")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // The folder made by the earlier cases is replaced by a plain file, to reach the not-a-folder
    // message.
    QDir(dir.filePath("Lumetta")).removeRecursively();
    QFile blocker(dir.filePath("Lumetta"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(save(testImage(32, 32), QVariantMap()).error, album + " is not a folder");
    // HOME is restored so later tests see the real environment.
    qputenv("HOME", savedHome);
}

TEST_F(SaveFixture, ASaveCutShortIsRemovedAtTheNextStartAndNoPersonsFile)
{
    // What a killed save leaves: its part file, under this version's name and the earlier one.
    const QString folder = dir.filePath("Lumetta");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two dotted part files, one undotted look-alike and a real photo, each 4 KiB.
    for (const char* name : {".lumetta-saving-x1Y2z3.jpg", ".saving-A1b2C3.jpg", "saving-A1b2C3.jpg", "portrait.jpg"}) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'j'));
    }
    // The save succeeds alongside the leftovers and does not remove them itself, since the
    // explicit call below still finds two.
    const Result saved = save(testImage(32, 32), QVariantMap());
    ASSERT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
    // Only the two dot-prefixed part files are removed, and the return value counts them.
    EXPECT_EQ(library->backend().removeLeftovers("Lumetta"), 2);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // The new save, the real photo and the undotted file survive, sorted by name.
    EXPECT_EQ(left, QStringList({QFileInfo(saved.url.toLocalFile()).fileName(), "portrait.jpg", "saving-A1b2C3.jpg"}));
}

TEST(SaveTables, OrientationToExif)
{
    // Expected EXIF value for each input index 0 to 7.
    const int expected[] = {1, 3, 8, 6, 2, 4, 5, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(KSPhotoLibrary::orientationToExifOrientation(i), expected[i]);
    // Inputs outside 0 to 7, on either side, map to 0.
    EXPECT_EQ(KSPhotoLibrary::orientationToExifOrientation(8), 0);
    EXPECT_EQ(KSPhotoLibrary::orientationToExifOrientation(-1), 0);
}

namespace {

// A picture with detail everywhere (a gradient under a hash of each pixel), in a format.
QImage detailedPicture(int w, int h, QImage::Format format, int alpha = 255)
{
    // The picture is built in ARGB32 and then converted, so each format holds the same content.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // A per-pixel hash adds fine detail, so JPEG coding has real work in every block.
            const unsigned hash = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
            // max(1, size - 1) avoids dividing by zero at width or height 1. The mask keeps
            // channels in a byte: at x = w - 1, red is 255 plus up to 15, so 270 wraps to 14.
            row[x] = qRgba(int((x * 255) / std::max(1, w - 1) + (hash & 15)) & 255, int((y * 255) / std::max(1, h - 1)) & 255,
                           int(hash >> 24), alpha);
        }
    }
    return image.convertToFormat(format);
}

// What the album save wrote before it coded by bands: Qt's JPEG writer at the same quality
// over the picture made RGB32 without its colour space, then exiv2 tagging the whole file.
QByteArray writtenAsBefore(const QImage& image, const QVariantMap& metadata, const QString& path)
{
    // The reference path converts to RGB32 and clears the colour space before writing at quality
    // 95. The metadata passed in carries the profile instead.
    QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    pixels.setColorSpace(QColorSpace());
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(95);
        EXPECT_TRUE(writer.write(pixels)) << writer.errorString().toStdString();
    }
    QString error;
    EXPECT_TRUE(PhotoMetadata::write(path, metadata, &error)) << error.toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Returns an empty array when the file cannot be opened, which the test rejects explicitly.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The saved file is the one the save wrote before it coded the pixels a band at a time, byte
// for byte: at odd sizes (one band, several, the last one short), from the engine's format and
// others, with the metadata of a rotated camera photo in Adobe RGB or Display P3 or none.
TEST_F(SaveFixture, APhotoCodedAsItsBandsComeIsTheWholeImagesFileByteForByte)
{
    const QString out = QString::fromStdString(testing_support::outputDir("photos/saved"));
    const QString adobe = out + "/bands-adobe.jpg", p3 = out + "/bands-p3.jpg", p3Profile = out + "/display-p3.icc";
    QFile::remove(adobe);
    QFile::remove(p3);
    // Two tagged sources are built with different orientation arguments. The P3 one then has its
    // profile replaced.
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(adobe, 64, 48, 6));
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(p3, 64, 48, 8));
    {
        QFile profile(p3Profile);
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // Qt's Display P3 profile is written out so exiftool can embed it in place of the source's
        // profile.
        profile.write(QColorSpace(QColorSpace::DisplayP3).iccProfile());
    }
    ASSERT_TRUE(exiftool_oracle::write(p3, {"-ICC_Profile<=" + p3Profile}));
    const struct {
        const char* name;
        QVariantMap source;
    } sources[] = {{"none", {}}, {"Adobe RGB, orientation 6", PhotoMetadata::read(adobe)},
                   {"Display P3, orientation 8", PhotoMetadata::read(p3)}};
    const struct {
        QSize size;
        QImage::Format format;
        int alpha;
    } pictures[] = {
        {{1, 1}, QImage::Format_RGBA8888_Premultiplied, 255},
        {{17, 9}, QImage::Format_RGB32, 255},
        {{641, 479}, QImage::Format_RGBA8888_Premultiplied, 255},
        {{2049, 1537}, QImage::Format_RGBA8888_Premultiplied, 255},   // four bands, the last one short
        {{333, 2047}, QImage::Format_ARGB32, 128},
        {{255, 101}, QImage::Format_RGB888, 255},
    };
    // A fixed time keeps the derived date fields the same in both files, so bytes can be compared.
    const QDateTime now(QDate(2026, 5, 17), QTime(14, 3, 22));
    // Writing through FolderPhotoLibrary directly avoids the asynchronous path and produces the
    // file synchronously.
    FolderPhotoLibrary folder(dir.path());
    for (const auto& source : sources) {
        EXPECT_EQ(source.source.isEmpty(), QString(source.name) == "none");
        for (const auto& picture : pictures) {
            SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(picture.size.width()) + "x" +
                         std::to_string(picture.size.height()) + ", format " + std::to_string(int(picture.format)));
            const QImage image = detailedPicture(picture.size.width(), picture.size.height(), picture.format, picture.alpha);
            // Both writers receive the same fixed metadata, so any byte difference comes from
            // coding, not from tags.
            const QVariantMap metadata = PhotoMetadata::fixedMetadata(source.source, image.size(), now);
            QUrl saved;
            QString error;
            ASSERT_TRUE(folder.writeImage(FinishedPhotoFile::Pixels::of(image), metadata, "Lumetta", &saved, &error))
                << error.toStdString();
            const QByteArray ours = contents(saved.toLocalFile());
            // The reference goes to the library root, outside the album, and is overwritten on
            // each pass.
            const QByteArray before = writtenAsBefore(image, metadata, dir.filePath("before.jpg"));
            ASSERT_FALSE(ours.isEmpty());
            // The size is compared first, so a mismatch shows a readable number before the opaque
            // byte comparison.
            EXPECT_EQ(ours.size(), before.size());
            EXPECT_TRUE(ours == before) << "the files differ";
            // One of them for a person to open: four bands, a rotated Adobe RGB photo's tags.
            if (picture.size == QSize(2049, 1537) && QString(source.name).startsWith("Adobe")) {
                QFile::remove(out + "/coded-in-bands.jpg");
                QFile::copy(saved.toLocalFile(), out + "/coded-in-bands.jpg");
            }
            // Removing each saved file keeps the album to one file at a time, so later passes are
            // not numbered.
            QFile::remove(saved.toLocalFile());
        }
    }
}

// A disk that fills while the pixels are being coded, and rows that cannot be read: the save
// says what failed and leaves nothing in the album.
TEST_F(SaveFixture, ASaveThatFailsHalfwayLeavesNothingAndSaysWhy)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(QFileInfo(dir.path()).absolutePath()));
    const QString album = QFileInfo(dir.path()).fileName() + "/Lumetta";
    const QString albumFolder = dir.filePath("Lumetta");
    const QImage image = detailedPicture(1500, 2400, QImage::Format_RGBA8888_Premultiplied);
    const FinishedPhotoFile::Pixels whole = FinishedPhotoFile::Pixels::of(image);
    ASSERT_GT(image.height(), 3 * whole.bandRows);
    struct Case {
        const char* what;
        int fault;        // the disk's answer from the third band on
        QString said;
    };
    const Case cases[] = {
        {"the disk fills", ENOSPC, "The disk holding " + album + " is full"},
        {"the disk fails", EIO, ""},
        {"the rows cannot be read", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FinishedPhotoFile::Pixels pixels = whole;
        // Reads for the first two bands pass through. From the third band on, the read either
        // fails outright when fault is 0 or switches on the write fault before reading, so the
        // failure hits mid-file.
        pixels.read = [&whole, &c, albumFolder](int y, int rows, QImage* band) {
            if (y >= 2 * whole.bandRows) {
                if (!c.fault) return false;
                kit::failWritesUnder(albumFolder, c.fault);
            }
            return whole.read(y, rows, band);
        };
        Result result;
        // Passing Pixels instead of a QImage lets the band reader above take part in the save.
        library->saveImage(pixels, "Lumetta", QVariantMap(), [&result](const QUrl& url, const QString& error) {
            result.url = url;
            result.error = error;
            ++result.calls;
        });
        // The deadline is longer than save's ten seconds, for the larger picture.
        QDeadlineTimer deadline(20000);
        while (result.calls == 0 && !deadline.hasExpired()) QTest::qWait(5);
        // The fault is cleared before the assertions, so listing the folder and the next case
        // behave normally.
        kit::failWritesUnder(QString(), 0);
        EXPECT_EQ(result.calls, 1);
        EXPECT_TRUE(result.url.isEmpty());
        EXPECT_FALSE(result.error.isEmpty());
        // Only the disk-full wording is fixed. For the I/O error and the failed read, a non-empty
        // message is enough.
        if (!c.said.isEmpty()) {
            EXPECT_EQ(result.error, c.said);
        }
        EXPECT_EQ(QDir(albumFolder).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing left behind";
    }
    // And the same photo saves whole once the disk has room.
    const Result saved = save(image, QVariantMap());
    EXPECT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
    EXPECT_EQ(QImageReader(saved.url.toLocalFile()).size(), image.size());
    qputenv("HOME", savedHome);
}
