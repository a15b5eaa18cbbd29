// The library model over a folder: stacks, the album filter, change observation, the
// date cache, and the relative dates of section headers.
#include "FolderPhotoLibrary.h"
#include "KSPhotoLibrary.h"
#include "PhotoMetadata.h"
#include "RelativeDate.h"
#include "kit/Assets.h"
#include "kit/FileNames.h"
#include <QProcess>
#include "photo_fixtures.h"
#include "reload_recorder.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using photo_tests::writeJpeg;

namespace {

const QDateTime kBase(QDate(2024, 5, 17), QTime(12, 0, 0));

struct LibraryFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<KSPhotoLibrary> library;

    void makeLibrary()
    {
        library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(dir.path()));
    }
    // Reloads and waits for the list; returns how many lists were published meanwhile.
    bool reload(quint64 options)
    {
        QSignalSpy spy(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
        library->reloadWithOptions(options);
        return spy.wait(10000);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
};

QVector<int> stackSizes(const PhotoLibraryItemsPtr& items)
{
    QVector<int> sizes;
    if (items)
        for (const PhotoStack& s : items->sections) sizes << s.size();
    return sizes;
}

// Records on which thread the list is published.
using ThreadCheckingDelegate = photo_tests::ReloadRecorder<KSPhotoLibraryDelegate>;

PhotoAsset assetAt(const QDateTime& date)
{
    return PhotoAsset{"/x/" + date.toString(Qt::ISODate), date, QString()};
}

// A store of three pictures, one in the album "Slow", whose album fetches wait until the
// test lets them go.
class GatedBackend : public PhotoLibraryBackend {
public:
    QSemaphore albumGate;
    QString rootPath() const override { return "/gated"; }
    QVector<PhotoAsset> fetchAssets(const QString& albumIdentifier, bool* albumFound) override
    {
        const QVector<PhotoAsset> all = {{"/gated/a.jpg", kBase, QString()},
                                         {"/gated/Slow/b.jpg", kBase.addDays(-1), "Slow"},
                                         {"/gated/c.jpg", kBase.addDays(-2), QString()}};
        if (albumFound) *albumFound = true;
        if (albumIdentifier.isNull()) return all;
        albumGate.acquire();
        return {all[1]};
    }
    QVector<PhotoAlbum> albums() override { return albumsOf(fetchAssets(QString(), nullptr)); }
    QVector<PhotoAlbum> albumsOf(const QVector<PhotoAsset>&) const override { return {PhotoAlbum{"Slow", "Slow", 1}}; }
    bool writeImage(const FinishedPhotoFile::Pixels&, const QVariantMap&, const QString&, QUrl*, QString*) override
    {
        return false;
    }
    bool addAssetToAlbum(const QUrl&, const QString&, QString*) override { return false; }
};

} // namespace

TEST(LibraryReloads, OnlyTheNewestReloadPublishesWhateverOrderTheFetchesFinishIn)
{
    auto backend = std::make_shared<GatedBackend>();
    KSPhotoLibrary library(backend);
    QSignalSpy spy(&library, &KSPhotoLibrary::photoLibraryReloaded);
    // An album is chosen, then "All photos" before the album's fetch is done.
    library.setPhotoLibraryItemsAlbumFilterIdentifier("Slow");
    library.setPhotoLibraryItemsAlbumFilterIdentifier(QString());
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(stackSizes(library.photoLibraryItems()), (QVector<int>{3}));
    // The album's fetch finishes last and is dropped.
    backend->albumGate.release();
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(stackSizes(library.photoLibraryItems()), (QVector<int>{3}));
    EXPECT_TRUE(library.photoLibraryItemsAlbumFilterIdentifier().isNull());
}

TEST_F(LibraryFixture, EightyOneImagesGiveStacksOf40NewestFirst)
{
    // A minute apart: all of one day.
    for (int i = 0; i < 81; ++i) writeJpeg(file(QString("p%1.jpg").arg(i, 2, 10, QChar('0'))), kBase.addSecs(-60 * i));
    makeLibrary();
    ThreadCheckingDelegate delegate;
    library->setDelegate(&delegate);
    ASSERT_TRUE(reload(5));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(delegate.onGuiThread);
    const PhotoLibraryItemsPtr items = library->photoLibraryItems();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->stacked);
    EXPECT_EQ(stackSizes(items), (QVector<int>{40, 40, 1}));
    EXPECT_TRUE(items->sections[0][0].path.endsWith("p00.jpg"));
    EXPECT_EQ(items->sections[0][0].creationDate, kBase);
    EXPECT_TRUE(items->sections[2][0].path.endsWith("p80.jpg"));
    QDateTime previous = items->sections[0][0].creationDate;
    for (const PhotoStack& s : items->sections)
        for (const PhotoAsset& a : s) {
            EXPECT_LE(a.creationDate, previous);
            previous = a.creationDate;
        }
    // Option 3: stacks of 40 win over week stacks; no option: one flat section.
    ASSERT_TRUE(reload(3));
    EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{40, 40, 1}));
    ASSERT_TRUE(reload(4));
    EXPECT_FALSE(library->photoLibraryItems()->stacked);
    EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{81}));
    // Videos only: the folder library holds none.
    ASSERT_TRUE(reload(8));
    EXPECT_FALSE(library->photoLibraryItems());
}

TEST(LibraryStacks, WeekStacksCompareTheWeekNumberOnly)
{
    // 2024-05-17 is a Friday of week 20; 2023-05-19 is in week 20 of 2023.
    const QVector<PhotoAsset> assets = {
        assetAt(QDateTime(QDate(2024, 5, 17), QTime(9, 0))), assetAt(QDateTime(QDate(2024, 5, 13), QTime(9, 0))),
        assetAt(QDateTime(QDate(2024, 5, 12), QTime(9, 0))),   // Sunday of week 19
        assetAt(QDateTime(QDate(2024, 5, 10), QTime(9, 0))),
        assetAt(QDateTime(QDate(2023, 5, 19), QTime(9, 0))),   // week 20 a year earlier, after week 19
        assetAt(QDateTime(QDate(2023, 5, 18), QTime(9, 0))),
    };
    QVector<int> sizes;
    for (const PhotoStack& s : KSPhotoLibrary::splitAssetsToDateStacks(assets)) sizes << s.size();
    EXPECT_EQ(sizes, (QVector<int>{2, 2, 2}));
    // A week number repeated right after itself a year apart joins the stack.
    const QVector<PhotoAsset> neighbours = {assetAt(QDateTime(QDate(2024, 5, 17), QTime(9, 0))),
                                            assetAt(QDateTime(QDate(2023, 5, 19), QTime(9, 0)))};
    EXPECT_EQ(KSPhotoLibrary::splitAssetsToDateStacks(neighbours).size(), 1);
    EXPECT_EQ(KSPhotoLibrary::splitAssetsToStacks(QVector<PhotoAsset>(40, assets[0])).size(), 1);
    EXPECT_EQ(KSPhotoLibrary::itemsForOptions({}, 5), nullptr);
}

// A stack's header is its first photo's day, so a stack holds one day's photos: photos from
// March 2024 to June 2025 are not all under the newest one's "Today".
TEST(LibraryStacks, StacksOf40HoldOneDayEach)
{
    const QDateTime now(QDate(2025, 6, 12), QTime(18, 0));
    const struct {
        const char* name;
        QVector<QDateTime> dates;   // newest first
        QVector<int> sizes;
    } cases[] = {
        {"one a week, March 2024 to June 2025",
         [&] {
             QVector<QDateTime> d;
             for (int i = 0; i < 66; ++i) d << now.addDays(-7 * i);
             return d;
         }(),
         QVector<int>(66, 1)},
        {"50 on one day, then 3 the day before",
         [&] {
             QVector<QDateTime> d;
             for (int i = 0; i < 50; ++i) d << now.addSecs(-60 * i);
             for (int i = 0; i < 3; ++i) d << now.addDays(-1).addSecs(-60 * i);
             return d;
         }(),
         {40, 10, 3}},
        {"either side of midnight", {QDateTime(QDate(2025, 6, 12), QTime(0, 0, 5)), QDateTime(QDate(2025, 6, 11), QTime(23, 59, 55))}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<PhotoAsset> assets;
        for (const QDateTime& d : c.dates) assets << assetAt(d);
        const QVector<PhotoStack> stacks = KSPhotoLibrary::splitAssetsToStacks(assets);
        QVector<int> sizes;
        for (const PhotoStack& s : stacks) {
            sizes << s.size();
            // Every photo of a stack is worded as its header, which names the first one's day.
            const QString header = relativeDateText(s.first().creationDate, now);
            for (const PhotoAsset& a : s) EXPECT_EQ(relativeDateText(a.creationDate, now), header);
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST_F(LibraryFixture, DatesComeFromExifThenTheFile)
{
    writeJpeg(file("original.jpg"), kBase);
    writeJpeg(file("imagedate.jpg"), kBase.addDays(-1), 8, 8, true);
    writeJpeg(file("nodate.jpg"));
    const QDateTime modified(QDate(2020, 1, 2), QTime(3, 4, 5));
    {
        QFile f(file("nodate.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QFile(file("notes.txt")).open(QIODevice::WriteOnly);   // not a picture
    FolderPhotoLibrary folder(dir.path());
    const QVector<PhotoAsset> assets = folder.fetchAssets(QString(), nullptr);
    ASSERT_EQ(assets.size(), 3);
    EXPECT_EQ(assets[0].creationDate, kBase);
    EXPECT_EQ(assets[1].creationDate, kBase.addDays(-1));
    EXPECT_EQ(assets[2].creationDate, modified);
}

TEST_F(LibraryFixture, RescanOfAnUnchangedLibraryOpensNoFile)
{
    for (int i = 0; i < 20; ++i) writeJpeg(file(QString("a/p%1.jpg").arg(i)), kBase.addSecs(-60 * i));
    FolderPhotoLibrary folder(dir.path());
    qint64 before = PhotoMetadata::filesOpened();
    EXPECT_EQ(folder.fetchAssets(QString(), nullptr).size(), 20);
    EXPECT_EQ(PhotoMetadata::filesOpened() - before, 20);
    before = PhotoMetadata::filesOpened();
    EXPECT_EQ(folder.fetchAssets(QString(), nullptr).size(), 20);
    EXPECT_EQ(PhotoMetadata::filesOpened() - before, 0);
    // A changed file (new size) is read again, and only that one.
    writeJpeg(file("a/p3.jpg"), kBase.addYears(1), 16, 16);
    before = PhotoMetadata::filesOpened();
    const QVector<PhotoAsset> assets = folder.fetchAssets(QString(), nullptr);
    EXPECT_EQ(PhotoMetadata::filesOpened() - before, 1);
    EXPECT_EQ(assets[0].creationDate, kBase.addYears(1));
}

TEST_F(LibraryFixture, AlbumFilter)
{
    writeJpeg(file("root.jpg"), kBase);
    writeJpeg(file("Holiday/h1.jpg"), kBase.addDays(-1));
    writeJpeg(file("Holiday/deeper/h2.jpg"), kBase.addDays(-2));
    writeJpeg(file("Family/f1.jpg"), kBase.addDays(-3));
    QDir().mkpath(file("Empty"));
    makeLibrary();
    QVector<PhotoAlbum> albums = library->backend().albums();
    EXPECT_EQ(albums.size(), 2);   // folders without pictures are no albums

    QSignalSpy spy(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    library->reloadWithOptions(5);
    ASSERT_TRUE(spy.wait(5000));
    library->setPhotoLibraryItemsAlbumFilter("Holiday");
    library->setPhotoLibraryItemsAlbumFilterIdentifier("Holiday");
    library->setPhotoLibraryItemsAlbumFilterIdentifier("Holiday");   // the same again: no second reload
    ASSERT_TRUE(spy.wait(5000));
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{1, 1}));   // one stack a day
    EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), "Holiday");

    // An unknown album (or an empty folder): the whole library, and the filter cleared.
    for (const QString& unknown : {QString("Nowhere"), QString("Empty")}) {
        library->setPhotoLibraryItemsAlbumFilter(unknown);
        library->setPhotoLibraryItemsAlbumFilterIdentifier(unknown);
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{1, 1, 1, 1})) << unknown.toStdString();
        EXPECT_TRUE(library->photoLibraryItemsAlbumFilterIdentifier().isNull());
        EXPECT_TRUE(library->photoLibraryItemsAlbumFilter().isEmpty());
    }
    // None over none reloads.
    const int count = spy.count();
    library->setPhotoLibraryItemsAlbumFilterIdentifier(QString());
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.count(), count + 1);
}

// The library follows its folder: while the application is active a burst of changes (a
// sync client adding photos) reloads once, debounced, and the shown list stays until the new
// one is published; after resigning active the next change drops the list and reloads once.
TEST_F(LibraryFixture, ChangesReloadWhileActiveAndAfterResigningActive)
{
    writeJpeg(file("one.jpg"), kBase);
    makeLibrary();
    ASSERT_TRUE(reload(5));
    QSignalSpy spy(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    bool refreshed = false;
    QObject::connect(library.get(), &KSPhotoLibrary::photoLibraryReloaded, [&] { refreshed = library->publishingRefresh(); });

    // Active: a burst of added files, one in a new folder.
    writeJpeg(file("two.jpg"), kBase.addSecs(-60));
    writeJpeg(file("New/three.jpg"), kBase.addSecs(-120));
    bool listShownThroughout = true;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        listShownThroughout = listShownThroughout && library->photoLibraryItems() != nullptr;
        return spy.count() > 0;
    }, 5000));
    QTest::qWait(FolderPhotoLibrary::kDebounceMs + 400);
    EXPECT_TRUE(listShownThroughout);
    EXPECT_TRUE(refreshed);
    EXPECT_LE(spy.count(), 2);   // the new folder joins the watch: at most one more
    EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{3}));

    // Inactive: a burst reloads once, from an empty list.
    spy.clear();
    library->willResignActive();
    writeJpeg(file("four.jpg"), kBase.addSecs(-180));
    writeJpeg(file("New/five.jpg"), kBase.addSecs(-240));
    ASSERT_TRUE(spy.wait(5000));
    QTest::qWait(FolderPhotoLibrary::kDebounceMs + 400);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(refreshed);
    EXPECT_FALSE(library->returningFromBackground());
    EXPECT_EQ(stackSizes(library->photoLibraryItems()), (QVector<int>{5}));
}

TEST_F(LibraryFixture, EmptyOrMissingLibraryPublishesNone)
{
    library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(dir.filePath("missing")));
    ASSERT_TRUE(reload(5));
    EXPECT_FALSE(library->photoLibraryItems());
}

TEST(RelativeDate, Table)
{
    const QDateTime now(QDate(2024, 5, 17), QTime(10, 0));   // a Friday
    const struct {
        QDateTime date;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 5, 17), QTime(0, 1)), "Today"},
        {QDateTime(QDate(2024, 5, 16), QTime(23, 59)), "Yesterday"},
        {QDateTime(QDate(2024, 5, 15), QTime(12, 0)), "Wednesday"},
        {QDateTime(QDate(2024, 5, 11), QTime(12, 0)), "Saturday"},
        {QDateTime(QDate(2024, 5, 10), QTime(12, 0)), "10 May"},
        {QDateTime(QDate(2023, 12, 24), QTime(12, 0)), "24 December 2023"},
        {QDateTime(QDate(2024, 6, 1), QTime(12, 0)), "1 June"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativeDateText(c.date, now, QLocale::c()).toStdString(), c.text);
}

TEST(RelativeDate, FollowsTheLocaleAndTheTranslation)
{
    const QDateTime now(QDate(2024, 11, 9), QTime(10, 0));   // a Saturday
    const struct {
        const char* locale;
        QDate date;
        const char* text;
    } cases[] = {
        {"de_DE", QDate(2024, 11, 7), "Donnerstag"},
        {"de_DE", QDate(2024, 11, 2), "2. November"},
        {"de_DE", QDate(2023, 3, 12), "12. März 2023"},
        {"en_US", QDate(2024, 11, 2), "November 2"},
        {"en_US", QDate(2023, 3, 12), "March 12, 2023"},
        {"en_GB", QDate(2024, 11, 2), "2 November"},
        {"fr_FR", QDate(2024, 11, 7), "jeudi"},
        {"fr_FR", QDate(2024, 11, 2), "2 novembre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(relativeDateText(QDateTime(c.date, QTime(12, 0)), now, QLocale(c.locale)).toStdString(), c.text);
    }

    // A language is added as a translation file in the bundle, with the English texts as keys.
    QTemporaryDir folder;
    QFile ts(folder.filePath("lumetta_de.ts"));
    ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
    ts.write(R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS><TS version="2.1" language="de_DE"><context><name>Lumetta</name>
<message><source>Today</source><translation>Heute</translation></message>
<message><source>Yesterday</source><translation>Gestern</translation></message>
</context></TS>
)");
    ts.close();
    QProcess lrelease;
    lrelease.start(LUMETTA_LRELEASE, {"-silent", ts.fileName(), "-qm", folder.filePath("lumetta_de.qm")});
    ASSERT_TRUE(lrelease.waitForFinished(20000) && lrelease.exitCode() == 0) << "lrelease: " LUMETTA_LRELEASE;
    ASSERT_TRUE(kit::installTranslations(folder.path(), QLocale("de_DE")));
    EXPECT_EQ(relativeDateText(QDateTime(QDate(2024, 11, 9), QTime(8, 0)), now, QLocale("de_DE")), "Heute");
    EXPECT_EQ(kit::localized("Yesterday"), "Gestern");
    EXPECT_EQ(kit::localized("Select photo"), "Select photo");   // not translated: the key
    // A language without a file keeps the English texts.
    EXPECT_FALSE(kit::installTranslations(folder.path(), QLocale("it_IT")));
    EXPECT_EQ(kit::localized("Today"), "Today");
}

// Folders that come and go while the library is scanned are skipped: every scan still finds
// every picture of the folders that stay.
TEST_F(LibraryFixture, FoldersVanishingMidScanLeaveTheRestWhole)
{
    for (int a = 0; a < 12; ++a)
        for (int i = 0; i < 5; ++i) writeJpeg(file(QString("album%1/p%2.jpg").arg(a).arg(i)), kBase.addSecs(-60 * (a * 5 + i)));
    FolderPhotoLibrary folder(dir.path());
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int n = 0; !stop; n = (n + 1) % 64) {
            const QByteArray path = QFile::encodeName(file(QString("churn%1").arg(n)));
            ::mkdir(path.constData(), 0755);
            ::mkdir((path + "/inner").constData(), 0755);
            ::rmdir((path + "/inner").constData());
            ::rmdir(path.constData());
        }
    });
    int shortScans = 0;
    for (int scan = 0; scan < 40; ++scan) shortScans += folder.fetchAssets(QString(), nullptr).size() != 60;
    stop = true;
    churn.join();
    EXPECT_EQ(shortScans, 0);
}

// The product album may be a link to a folder elsewhere: it is followed (saves through it
// appear), no other folder link is, and a link back into the library (a loop) enters no
// folder twice. The folders are watched on a thread of their own, the linked album's too.
TEST_F(LibraryFixture, ALinkedProductAlbumIsFollowedWithoutLoops)
{
    QTemporaryDir elsewhere;
    writeJpeg(file("root.jpg"), kBase);
    writeJpeg(elsewhere.filePath("saved/s1.jpg"), kBase.addDays(-1));
    writeJpeg(elsewhere.filePath("other/o1.jpg"), kBase.addDays(-2));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("saved"), file("Lumetta")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("other"), file("Other")));
    ASSERT_TRUE(QFile::link(dir.path(), elsewhere.filePath("saved/back")));   // a loop through the album
    ASSERT_TRUE(QFile::link(dir.path(), file("Self")));
    FolderPhotoLibrary folder(dir.path());
    EXPECT_NE(folder.watchThread(), QThread::currentThread());
    QVector<PhotoAsset> assets = folder.fetchAssets(QString(), nullptr);
    QStringList names;
    for (const PhotoAsset& a : assets) names << QFileInfo(a.path).fileName() + "@" + a.albumIdentifier;
    EXPECT_EQ(names, QStringList({"root.jpg@", "s1.jpg@Lumetta"}));
    EXPECT_EQ(folder.albums().size(), 1);

    // A save into the album lands in the linked folder and is found, and the watch says so.
    QSignalSpy changed(&folder, &FolderPhotoLibrary::libraryChanged);
    QTest::qWait(100);   // the watch has started
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QUrl saved;
    QString error;
    ASSERT_TRUE(folder.writeImage(FinishedPhotoFile::Pixels::of(image), {}, "Lumetta", &saved, &error))
        << error.toStdString();
    EXPECT_TRUE(QFileInfo(saved.toLocalFile()).canonicalFilePath().startsWith(QFileInfo(elsewhere.filePath("saved")).canonicalFilePath()));
    EXPECT_EQ(folder.fetchAssets("Lumetta", nullptr).size(), 2);
    EXPECT_TRUE(changed.wait(5000));
}

// A file name is bytes, and not every name is UTF-8 (a camera card, an old archive): such a
// photo is listed, its thumbnail, picture and metadata are read, and its name keeps its
// bytes, so that what is saved after it is named after it.
TEST(FolderPhotoLibrary, APhotoWhoseNameIsNotUtf8IsListedAndOpens)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray raw = "caf\xe9 \xff\xfe-\xc3(.jpg";   // Latin-1, stray bytes, a broken sequence
    writeJpeg(dir.filePath("plain.jpg"), kBase, 64, 48);
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("plain.jpg")).constData(), (folder + "/" + raw).constData()), 0);

    FolderPhotoLibrary library(dir.path());
    const QVector<PhotoAsset> assets = library.fetchAssets(QString(), nullptr);
    ASSERT_EQ(assets.size(), 1);
    const QString path = assets[0].path;
    EXPECT_EQ(kit::encodeFileName(path), folder + "/" + raw);
    EXPECT_EQ(kit::encodeFileName(assets[0].url().toLocalFile()), folder + "/" + raw);

    EXPECT_EQ(PhotoImageManager::decodeThumbnail(path, 32).isNull(), false);
    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(path);
    EXPECT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.image.size(), QSize(64, 48));
    QString why;
    const QVariantMap metadata = PhotoMetadata::read(path, &why);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(kit::encodeFileName(metadata.value(PhotoMetadata::kSourceName).toString()), raw);
    EXPECT_TRUE(PhotoMetadata::readDate(path).isValid());
    ::unlink((folder + "/" + raw).constData());   // Qt's own removal cannot name it
}
