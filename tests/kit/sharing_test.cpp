/*
 * These tests cover how photos are handed between apps. A named pasteboard sits in a store
 * directory. The shared KSPasteboard reads it and posts an update notification. AppDelegate
 * chooses at launch between that pasteboard and a URL. KSAppSwitcher resolves its own URLs.
 * loadImageFromUrl reports why a file failed and reduces large photos. The fixture points
 * NamedPasteboard at a fresh temporary store and resets the shared pasteboard for each test, while
 * its observer counts every update notification in posts.
 */
#include "AppDelegate.h"
#include "KSAppSwitcher.h"
#include "KSPasteboard.h"
#include "NamedPasteboard.h"
#include "NotificationCenter.h"
#include "largest_side.h"
#include "kit/ReducedImage.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// One small colour per image, so reading pixel (0, 0) later tells which image arrived.
QImage smallImage(QColor colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Each test gets its own pasteboard store and a clean shared pasteboard.
struct SharingFixture : ::testing::Test {
    QTemporaryDir store;
    // Counts KSPasteboard update notifications since the fixture was built; tests compare it
    // before and after each step.
    int posts = 0;
    // Members are built before the constructor body runs, so this observer already listens during
    // resetForTesting. The later check that posts is 0 therefore also shows that the reset posts
    // nothing.
    kit::ScopedObserver observer{kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                                 [this](const kit::Notification& n) {
                                     ++posts;
                                     EXPECT_EQ(n.object, &KSPasteboard::shared());
                                 }};
    SharingFixture()
    {
        // A subdirectory of the temporary store, so no pasteboard survives from an earlier test.
        NamedPasteboard::setStoreDirectory(store.filePath("boards"));
        KSPasteboard::shared().resetForTesting();
    }
    // Clears the store path before the temporary directory member is destroyed along with the
    // fixture.
    ~SharingFixture() override { NamedPasteboard::setStoreDirectory({}); }

    // ASSERT_* inside a void helper only returns from the helper, not from the test that calls it.
    void putOnLumettaPasteboard(const QImage& image)
    {
        auto board = NamedPasteboard::findOrCreate(KSPasteboard::kPasteboardName);
        ASSERT_TRUE(board);
        ASSERT_TRUE(board->setImage(image));
    }
};

} // namespace

TEST_F(SharingFixture, NamedPasteboardIsPrivateToTheUserAndRefusesUnsafeNames)
{
    putOnLumettaPasteboard(smallImage(Qt::red));
    const QFileInfo folder(NamedPasteboard::storeDirectory());
    // Masks the group and other read/write bits; none may be set, leaving access to the owner
    // alone.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
    // Separators, parent references and the empty name are refused by both lookup and creation.
    for (const QString name : {"../evil", "a/b", "", ".."}) {
        EXPECT_FALSE(NamedPasteboard::findOrCreate(name)) << name.toStdString();
        EXPECT_FALSE(NamedPasteboard::find(name)) << name.toStdString();
    }
    // "../evil" from the "boards" directory would land at store/evil; nothing may appear there.
    EXPECT_FALSE(QFileInfo::exists(store.filePath("evil")));
}

TEST_F(SharingFixture, ReadingTakesTheWaitingImageAndNamesTheSender)
{
    KSPasteboard& pb = KSPasteboard::shared();
    // This read fails because no board exists yet; the read at 74 fails because the board holds no
    // image. Neither failure touches the paste image, the sender or posts.
    EXPECT_FALSE(pb.readContentsFromApp("Snapfen"));   // no pasteboard at all
    NamedPasteboard::findOrCreate(KSPasteboard::kPasteboardName);
    EXPECT_FALSE(pb.readContentsFromApp("Snapfen"));   // one without an image
    EXPECT_TRUE(pb.pasteImage().isNull());
    EXPECT_TRUE(pb.fromApp().isEmpty());
    EXPECT_EQ(posts, 0);

    putOnLumettaPasteboard(smallImage(Qt::green));
    // A successful read records the sender, copies the image and posts exactly once.
    EXPECT_TRUE(pb.readContentsFromApp("Snapfen"));
    EXPECT_EQ(pb.fromApp(), "Snapfen");
    EXPECT_EQ(pb.pasteImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(NamedPasteboard::find(KSPasteboard::kPasteboardName)->hasImage());   // the board keeps it
}

TEST_F(SharingFixture, EverySetPostsAndClearingIsQuiet)
{
    KSPasteboard& pb = KSPasteboard::shared();
    const QImage image = smallImage(Qt::blue);
    // Setting the same image twice posts twice, so repeated sets are not filtered out.
    pb.setPasteImage(image);
    pb.setPasteImage(image);
    EXPECT_EQ(posts, 2);

    // Clearing posts nothing, whether or not the named board exists.
    pb.clearContents();   // the named pasteboard was never created: it stays absent
    EXPECT_FALSE(NamedPasteboard::find(KSPasteboard::kPasteboardName));
    EXPECT_TRUE(pb.pasteImage().isNull());
    EXPECT_EQ(posts, 2);

    putOnLumettaPasteboard(image);
    // Once the board exists, clearing also removes its image.
    pb.clearContents();
    EXPECT_FALSE(NamedPasteboard::find(KSPasteboard::kPasteboardName)->hasImage());
}

TEST_F(SharingFixture, UrlHandOverForgetsFirstAndNeedsASourceForTheUrlsData)
{
    KSPasteboard& pb = KSPasteboard::shared();
    const QString file = store.filePath("photo.png");
    ASSERT_TRUE(smallImage(Qt::yellow).save(file));

    pb.setFromApp("old");
    EXPECT_FALSE(pb.application(QUrl::fromLocalFile(file), QString()));
    EXPECT_TRUE(pb.fromApp().isEmpty());

    // With a source identifier the file is loaded, and the sender becomes "another app" rather
    // than that identifier.
    EXPECT_TRUE(pb.application(QUrl::fromLocalFile(file), "org.example.files"));
    EXPECT_EQ(pb.fromApp(), "another app");
    EXPECT_FALSE(pb.pasteImage().isNull());
    // A missing file makes the hand-over return false.
    EXPECT_FALSE(pb.application(QUrl::fromLocalFile(store.filePath("missing.png")), "org.example.files"));
}

TEST_F(SharingFixture, DelegateLaunchChoosesPasteboardOrUrlByTheSender)
{
    const QString file = store.filePath("photo.png");
    ASSERT_TRUE(smallImage(Qt::cyan).save(file));
    putOnLumettaPasteboard(smallImage(Qt::magenta));
    AppDelegate::setCrashReportDirectory(store.filePath("crashes"));
    AppDelegate delegate;
    KSPasteboard& pb = KSPasteboard::shared();

    // From the camera: its pasteboard is read, the URL's data is not loaded.
    delegate.didFinishLaunching(QUrl::fromLocalFile(file), AppDelegate::kCameraAppIdentifier);
    // The camera identifier makes the pasteboard's magenta image win over the cyan file behind the
    // URL.
    EXPECT_EQ(pb.fromApp(), "Snapfen");
    EXPECT_EQ(pb.pasteImage().pixelColor(0, 0), QColor(Qt::magenta));

    // A URL with no sender: its data becomes the image, replacing the first one.
    QString fromAppSeenByObserver;
    // Records the sender at the moment the update is posted. The check at 142 shows the sender is
    // already set when the image notification arrives.
    kit::ScopedObserver reader(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                               [&](const kit::Notification&) { fromAppSeenByObserver = pb.fromApp(); });
    delegate.didFinishLaunching(QUrl::fromLocalFile(file), QString());
    // QTRY_VERIFY keeps running the event loop until the background load finishes or its default
    // timeout passes.
    QTRY_VERIFY(!delegate.isLoadingHandOverImage());   // read off the GUI thread
    EXPECT_EQ(pb.pasteImage().pixelColor(0, 0), QColor(Qt::cyan));
    EXPECT_EQ(fromAppSeenByObserver, "another app");   // set before the image

    // No URL: nothing is looked for.
    pb.resetForTesting();
    // The board still holds magenta, yet an empty URL makes the delegate read nothing and post
    // nothing.
    const int before = posts;
    delegate.didFinishLaunching(QUrl(), AppDelegate::kCameraAppIdentifier);
    EXPECT_EQ(posts, before);
    EXPECT_TRUE(pb.pasteImage().isNull());

    // Termination empties the named board's image; the board itself stays findable.
    delegate.willTerminate();
    EXPECT_FALSE(NamedPasteboard::find(KSPasteboard::kPasteboardName)->hasImage());
}

TEST(KSAppSwitcher, ReceivedUrlNamesALocalIdentifierOrAnAssetLibraryUrl)
{
    KSAppSwitcher& switcher = KSAppSwitcher::shared();
    QString looked;
    bool lookedAsLibrary = false;
    switcher.setAssetSource({[&](const QString& id) { looked = id; lookedAsLibrary = false; return id == "ABC-123/L0/001"; },
                             [&](const QString& url) { looked = url; lookedAsLibrary = true; return true; },
                             [](const QString&, bool) { QImage i(2, 2, QImage::Format_RGB32); i.fill(Qt::red); return i; }});
    int posts = 0;
    kit::ScopedObserver observer(kit::NotificationCenter::defaultCenter(), KSAppSwitcher::kUpdateNotification, nullptr,
                                 [&](const kit::Notification&) { ++posts; });

    EXPECT_TRUE(switcher.application("kslumetta://ABC-123/L0/001"));
    EXPECT_EQ(looked, "ABC-123/L0/001");
    EXPECT_FALSE(lookedAsLibrary);
    EXPECT_FALSE(switcher.receivedImage().isNull());
    EXPECT_EQ(posts, 1);

    // When the remainder is an assets-library URL, it goes to the second callback whole, query
    // included.
    EXPECT_TRUE(switcher.application("kslumetta://assets-library://asset/asset.JPG?id=42&ext=JPG"));
    EXPECT_TRUE(lookedAsLibrary);
    EXPECT_EQ(looked, "assets-library://asset/asset.JPG?id=42&ext=JPG");
    EXPECT_EQ(posts, 2);

    // The identifier lookup fails, yet application still returns true and posts nothing.
    EXPECT_TRUE(switcher.application("kslumetta://UNKNOWN"));   // no such photo: quiet
    EXPECT_EQ(posts, 2);
    // Restores an empty source on the shared switcher so later tests do not call these lambdas.
    switcher.setAssetSource({});
}

TEST(KSPasteboardTable, RowsAndTheirSchemes)
{
    EXPECT_EQ(KSPasteboard::urlScheme(KSPasteboard::Lumetta), "lumetta-edit://");
    EXPECT_EQ(KSPasteboard::pasteboardName(KSPasteboard::Scrivane), "KSScrivanePasteboard");
    EXPECT_TRUE(KSPasteboard::pasteboardName(KSPasteboard::Snapfen).isEmpty());
    // Rows 4 and 17 lie outside the table: the scheme comes back empty and the installed check
    // comes back false.
    EXPECT_TRUE(KSPasteboard::urlScheme(4).isEmpty());
    EXPECT_FALSE(KSPasteboard::shared().isAppInstalled(17));   // no such row
    EXPECT_EQ(KSAppSwitcher::urlScheme(5), "interapp-edit://");
}

TEST_F(SharingFixture, PhotosThatCannotBeOpenedSayWhy)
{
    QFile empty(store.filePath("empty.jpg"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile noise(store.filePath("noise.jpg"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(300, '\x5a'));
    noise.close();
    const QString fifo = store.filePath("photo.fifo");
    // A FIFO, made with owner-only permissions, so loading must refuse it before opening it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* what;
        QString path;
        QString reason;
    };
    // Each reason is a substring the message must contain. "random bytes" has an empty reason, so
    // it only needs some non-empty message.
    const Case cases[] = {
        {"missing", store.filePath("no-such.jpg"), "No such file"},
        {"empty", empty.fileName(), "empty"},
        {"random bytes", noise.fileName(), ""},
        {"a directory", store.path(), "not a regular file"},
        {"a FIFO", fifo, "not a regular file"},   // would block for ever in an ordinary open
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_TRUE(loadImageFromUrl(QUrl::fromLocalFile(c.path), &why).isNull()) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
        EXPECT_TRUE(why.contains(c.reason)) << c.what << ": " << why.toStdString();
    }

    // At launch the failure is kept for the dialog once the picture has been tried (off the
    // GUI thread), and nothing reaches the pasteboard.
    AppDelegate delegate;
    // The failure message for the dialog names the missing file, and the paste image stays null.
    delegate.didFinishLaunching(QUrl::fromLocalFile(store.filePath("no-such.jpg")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!delegate.isLoadingHandOverImage(), 5000);
    EXPECT_TRUE(delegate.openFailure().contains("no-such.jpg"));
    EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull());
}

TEST_F(SharingFixture, StartArgumentsAreResolvedWhereTheProgramWasStarted)
{
    // A colon in the name must not be read as a URL scheme.
    ASSERT_TRUE(smallImage(Qt::cyan).save(store.filePath("a:b.png")));
    struct Case {
        QString argument;
        QUrl expected;
    };
    // Relative arguments resolve against the given start directory. The comparison goes through
    // cleanPath because "sub/../" may survive in the URL.
    const Case cases[] = {
        {"photo.jpg", QUrl::fromLocalFile(store.filePath("photo.jpg"))},   // missing, still a file here
        {"sub/../photo.jpg", QUrl::fromLocalFile(store.filePath("photo.jpg"))},
        {"a:b.png", QUrl::fromLocalFile(store.filePath("a:b.png"))},
        {"/elsewhere/photo.jpg", QUrl::fromLocalFile("/elsewhere/photo.jpg")},
        {"file:///elsewhere/photo.jpg", QUrl::fromLocalFile("/elsewhere/photo.jpg")},
    };
    for (const Case& c : cases) {
        const QUrl url = AppDelegate::urlFromArgument(c.argument, store.path());
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), c.expected.toLocalFile()) << c.argument.toStdString();
    }
}

TEST(ReducedImage, TheMarkTellsTheFilesSizeOnlyForATrueReduction)
{
    struct Case {
        const char* name;
        QSize image, marked, told;
    };
    // A mark is kept only when it is larger and has the same proportions. For example, 6000 x 4000
    // scaled to a side of 1024 gives 682.67, rounded down to 682, and is still accepted. 1250 x
    // 20000 scaled to 16384 gives 1024. A square mark on 1024 x 768, or a smaller mark, falls back
    // to the image's own size.
    const Case cases[] = {
        {"reduced", {1024, 768}, {1600, 1200}, {1600, 1200}},
        {"reduced, a side rounded down", {1024, 682}, {6000, 4000}, {6000, 4000}},
        {"reduced, tall", {1024, 16384}, {1250, 20000}, {1250, 20000}},
        {"reduced, a thin strip", {16384, 24}, {20000, 30}, {20000, 30}},
        {"not reduced", {640, 480}, {640, 480}, {640, 480}},
        {"no mark", {640, 480}, {}, {640, 480}},
        {"other proportions", {1024, 768}, {1600, 1600}, {1024, 768}},
        {"smaller than the image", {1024, 768}, {512, 384}, {1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.image, QImage::Format_RGB32);
        if (c.marked.isValid()) kit::markReducedFrom(image, c.marked);
        EXPECT_EQ(kit::sourceSizeOf(image), c.told);
        // A deep copy keeps the mark.
        EXPECT_EQ(kit::sourceSizeOf(image.copy()), c.told) << "copies keep it";
    }
}

TEST_F(SharingFixture, TextInAFileDoesNotPassForTheReductionMark)
{
    // A picture whose file says, in a text chunk, that it was reduced from a larger photo.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // A PNG text chunk with this key must not be taken as the reduction mark; the read image
    // reports its own 400 x 300.
    picture.setText("LumettaSourceSize", "800x600");
    const QString path = store.filePath("claims.png");
    ASSERT_TRUE(picture.save(path, "png"));
    ASSERT_EQ(QImage(path).text("LumettaSourceSize"), "800x600") << "the reader hands the text on";
    const QImage read = loadImageFromUrl(QUrl::fromLocalFile(path));
    ASSERT_EQ(read.size(), QSize(400, 300));
    EXPECT_EQ(kit::sourceSizeOf(read), QSize(400, 300));
}

TEST_F(SharingFixture, APhotoOf45MegapixelsIsReadWhole)
{
    // More than the reader's default allocation limit lets through, less than the largest side.
    QImage photo(8256, 5504, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 170));
    const QString path = store.filePath("45mp.jpg");
    ASSERT_TRUE(photo.save(path, "jpeg", 90));
    // Frees the source pixels before the large read.
    photo = QImage();
    QString why;
    const QImage read = loadImageFromUrl(QUrl::fromLocalFile(path), &why);
    EXPECT_EQ(read.size(), QSize(8256, 5504)) << why.toStdString();
    EXPECT_EQ(kit::sourceSizeOf(read), QSize(8256, 5504)) << "not reduced";
    // A tolerance of 3 levels allows for JPEG rounding at quality 90.
    EXPECT_NEAR(qBlue(read.pixel(8000, 5000)), 170, 3);
    // Loading must raise the reader's limit only while it reads, then put it back.
    EXPECT_EQ(QImageReader::allocationLimit(), 128) << "put back";
}

TEST_F(SharingFixture, ThePasteboardHandsOverAPhotoOfManyMegapixelsWholeAndALargerOneReduced)
{
    // 6000 x 6000 is more than the reader's default allocation limit lets through.
    QImage photo(6000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(200, 90, 30));
    putOnLumettaPasteboard(photo);
    photo = QImage();
    KSPasteboard& pb = KSPasteboard::shared();
    ASSERT_TRUE(pb.readContentsFromApp("Snapfen"));
    EXPECT_EQ(pb.pasteImage().size(), QSize(6000, 6000));
    EXPECT_EQ(pb.pasteImage().pixelColor(3000, 3000), QColor(200, 90, 30));
    // With a largest side of 4096 it comes reduced, and says from what.
    const LargestSideForTest largest(4096);
    ASSERT_TRUE(pb.readContentsFromApp("Snapfen"));
    EXPECT_EQ(pb.pasteImage().size(), QSize(4096, 4096));
    // The 6000 x 6000 reduced to a 4096 square still reports the pasteboard image's full size.
    EXPECT_EQ(kit::sourceSizeOf(pb.pasteImage()), QSize(6000, 6000));
}

TEST_F(SharingFixture, LargePhotosAreReadReducedToTheLargestSideAndSaySo)
{
    // A largest side of 4096 for this test; 6000 x 6000 is more than Qt's default allocation
    // limit allows for a whole picture.
    const LargestSideForTest largest(4096);
    QImage big(6000, 6000, QImage::Format_Grayscale8);
    big.fill(128);
    for (const char* format : {"jpg", "png"}) {
        const QString path = store.filePath(QString("big.") + format);
        ASSERT_TRUE(big.save(path, format, format == QString("jpg") ? 50 : 0)) << format;
        QString why;
        const QImage read = loadImageFromUrl(QUrl::fromLocalFile(path), &why);
        ASSERT_FALSE(read.isNull()) << format << ": " << why.toStdString();
        EXPECT_EQ(read.size(), QSize(4096, 4096)) << format;
        EXPECT_EQ(kit::sourceSizeOf(read), QSize(6000, 6000)) << format << ": the file's size goes with it";
        // A uniform grey of 128 must survive both reduction and compression within 2 levels.
        EXPECT_NEAR(qGray(read.pixel(2000, 2000)), 128, 2) << format;
    }
    // Both formats must leave the reader's limit as it was.
    EXPECT_EQ(QImageReader::allocationLimit(), 128);
}
