// The older library manager over a folder: its stacks of 41, its week stacks broken at 61,
// and the album tables of its two dictionary paths.
#include "FolderPhotoLibrary.h"
#include "PhotoLibraryManager.h"
#include "photo_fixtures.h"
#include "reload_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using photo_tests::writeJpeg;

namespace {

// A fixed instant rather than the clock, so every date and week comparison below is reproducible;
// the week-stack test asserts that its week number equals that of a date one year earlier.
const QDateTime kBase(QDate(2024, 5, 17), QTime(12, 0, 0));   // a Friday

// Gives one asset per date, in input order, with paths /p/0.jpg, /p/1.jpg and so on and an empty
// album identifier; only the dates matter to the stacking code under test.
QVector<PhotoAsset> assetsAt(const QVector<QDateTime>& dates)
{
    QVector<PhotoAsset> assets;
    for (int i = 0; i < dates.size(); ++i) assets.push_back(PhotoAsset{QString("/p/%1.jpg").arg(i), dates[i], {}});
    return assets;
}

// Reduces stacks to their sizes so a whole layout compares as one vector, e.g. 42 assets expected
// as {41, 1}.
QVector<int> sizesOf(const QVector<PhotoStack>& stacks)
{
    QVector<int> sizes;
    for (const PhotoStack& s : stacks) sizes << s.size();
    return sizes;
}

// File names only, in list order, so expectations hold whatever temporary folder the test runs in
// while still checking the order.
QStringList namesOf(const QVector<PhotoAsset>& assets)
{
    QStringList names;
    for (const PhotoAsset& a : assets) names << QFileInfo(a.path).fileName();
    return names;
}

using Delegate = photo_tests::ReloadRecorder<PhotoLibraryManagerDelegate>;

} // namespace

TEST(PhotoLibraryManagerStacks, StacksOf41)
{
    const struct {
        int count;
        QVector<int> sizes;
    } cases[] = {{0, {}}, {1, {1}}, {41, {41}}, {42, {41, 1}}, {82, {41, 41}}, {83, {41, 41, 1}}};
    for (const auto& c : cases) {
        QVector<PhotoAsset> assets = assetsAt(QVector<QDateTime>(c.count, kBase));
        bool called = false;
        // The split takes a pointer and reports through a callback; the test requires the callback
        // for every count, the empty one included.
        PhotoLibraryManager::splitFeedItemsToStacks(&assets, [&](const QVector<PhotoStack>& stacks) {
            called = true;
            EXPECT_EQ(sizesOf(stacks), c.sizes) << c.count;
        });
        EXPECT_TRUE(called) << c.count;
    }
    bool called = false;
    // With a null input the callback must not run at all.
    PhotoLibraryManager::splitFeedItemsToStacks(nullptr, [&](const QVector<PhotoStack>&) { called = true; });
    EXPECT_FALSE(called) << "a missing input calls nothing";
}

TEST(PhotoLibraryManagerStacks, WeekStacksBreakAtTheWeekAndAt61)
{
    QTemporaryDir dir;
    PhotoLibraryManager manager(std::make_shared<FolderPhotoLibrary>(dir.path()));
    const QDateTime lastWeek = kBase.addDays(-7);
    const QDateTime yearBefore(QDate(2023, 5, 19), QTime(12, 0));   // the same week number, 2023
    // Guards the premise of the "same week a year before" case; without equal week numbers that
    // case would prove nothing.
    ASSERT_EQ(yearBefore.date().weekNumber(), kBase.date().weekNumber());
    const struct {
        const char* what;
        QVector<QDateTime> dates;
        QVector<int> sizes;
    } cases[] = {
        {"one week", QVector<QDateTime>(5, kBase), {5}},
        {"a week before starts a stack", QVector<QDateTime>(3, kBase) + QVector<QDateTime>(2, lastWeek), {3, 2}},
        {"the same week a year before joins", QVector<QDateTime>(2, kBase) << yearBefore, {3}},
        {"61 in one week, then a new stack", QVector<QDateTime>(61 + 61 + 3, kBase), {61, 61, 3}},
        {"60 and a new week", QVector<QDateTime>(60, kBase) + QVector<QDateTime>(2, lastWeek), {60, 2}},
    };
    bool called = false;
    // Splitting is a member call that depends on the manager's state: with no album selected the
    // callback is never made.
    manager.splitAssetsToDateStacks(assetsAt({kBase}), [&](const QVector<PhotoStack>&) { called = true; });
    EXPECT_FALSE(called) << "nothing without a selected album";

    // The folder is empty; any selected name enables the split, and only the dates passed in are
    // stacked.
    manager.setSelectedAlbum("Pictures");
    for (const auto& c : cases) {
        called = false;
        manager.splitAssetsToDateStacks(assetsAt(c.dates), [&](const QVector<PhotoStack>& stacks) {
            called = true;
            EXPECT_EQ(sizesOf(stacks), c.sizes) << c.what;
        });
        EXPECT_TRUE(called) << c.what;
    }
}

TEST(PhotoLibraryManagerReload, EightyTwoImagesGiveTwoStacksOf41OnTheCallingThread)
{
    QTemporaryDir dir;
    // Zero-padded names a minute apart make p00 the newest and p81 the oldest.
    for (int i = 0; i < 82; ++i) writeJpeg(dir.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0'))), kBase.addSecs(-60 * i));
    PhotoLibraryManager manager(std::make_shared<FolderPhotoLibrary>(dir.path()));
    Delegate delegate;
    manager.setDelegate(&delegate);
    manager.reload();   // returns with the list stored and the delegate told
    // 82 = 2 × 41 exactly, so no short last stack; index 40 below is the 41st and last photo of
    // the second stack.
    EXPECT_EQ(sizesOf(manager.feedStacks()), QVector<int>({41, 41}));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(QFileInfo(manager.feedStacks()[0][0].path).fileName(), "p00.jpg") << "newest first";
    EXPECT_EQ(QFileInfo(manager.feedStacks()[1][40].path).fileName(), "p81.jpg");
    EXPECT_EQ(manager.photosTitle(), "PHOTOS");
}

namespace {

// A library folder named "Pictures": one picture at the root, albums Holiday (2) and
// Family (1), an album folder that is also named "Pictures" (1), and a folder without
// pictures.
struct AlbumFolder : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    void SetUp() override
    {
        // The library root is itself named "Pictures", so the root's group and the nested
        // "Pictures" album share a key.
        root = dir.filePath("Pictures");
        const struct {
            const char* path;
            int minutesAgo;
        } files[] = {{"r1.jpg", 0}, {"Holiday/h1.jpg", 10}, {"Holiday/h2.jpg", 20}, {"Family/f1.jpg", 5},
                     {"Pictures/p1.jpg", 30}};
        for (const auto& f : files) {
            QDir().mkpath(QFileInfo(root + "/" + f.path).path());
            writeJpeg(root + "/" + f.path, kBase.addSecs(-60 * f.minutesAgo));
        }
        QDir().mkpath(root + "/Empty");
        QFile note(root + "/Empty/notes.txt");
        // Empty holds only a non-picture file, so it must not appear as an album or group.
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
};

} // namespace

TEST_F(AlbumFolder, AlbumTablesOfBothPaths)
{
    using Table = QMap<QString, QStringList>;
    // A QMap orders keys, so tables compare regardless of dictionary order while each album's
    // photo order is kept.
    auto tableOf = [](const PhotoLibraryManager::AlbumDictionary& dictionary) {
        Table table;
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) table[it.key()] = namesOf(it.value());
        return table;
    };
    const QStringList everything = {"r1.jpg", "f1.jpg", "h1.jpg", "h2.jpg", "p1.jpg"};   // newest first

    // Asset-library groups: the saved photos first, under the root's name; the album of the
    // same name later is not stored again.
    PhotoLibraryManager assetLibrary(std::make_shared<FolderPhotoLibrary>(root));
    Table groups;
    // The completion has run by the time the call returns: the table is read straight after, with
    // no waiting.
    assetLibrary.reloadAssetsFromAssetLibary([&](const auto& dictionary) { groups = tableOf(dictionary); });
    EXPECT_EQ(groups, (Table{{"Pictures", everything}, {"Holiday", {"h1.jpg", "h2.jpg"}}, {"Family", {"f1.jpg"}}}));
    EXPECT_EQ(assetLibrary.selectedAlbum(), "Pictures");

    // Photo-framework albums: albums of one name share an entry.
    PhotoLibraryManager photoKit(std::make_shared<FolderPhotoLibrary>(root));
    Table albums;
    photoKit.reloadAssetsFromPhotoLibrary([&](const auto& dictionary) { albums = tableOf(dictionary); });
    // The nested "Pictures" album's photo comes first and the root's five follow, so p1.jpg
    // appears twice in one entry.
    EXPECT_EQ(albums, (Table{{"Pictures", QStringList{"p1.jpg"} + everything},
                             {"Holiday", {"h1.jpg", "h2.jpg"}},
                             {"Family", {"f1.jpg"}}}));
    EXPECT_EQ(photoKit.selectedAlbum(), "Pictures");
}

TEST_F(AlbumFolder, AssetLibraryReloadPublishesTheSelectedAlbumAndKeepsItsDictionary)
{
    PhotoLibraryManager manager(std::make_shared<FolderPhotoLibrary>(root));
    Delegate delegate;
    manager.setDelegate(&delegate);
    QSignalSpy reloaded(&manager, &PhotoLibraryManager::photoLibraryReloaded);
    manager.reloadAssetLibrary();
    // This reload is awaited through the signal, and the delegate is expected on the GUI thread.
    ASSERT_TRUE(reloaded.wait(10000));
    EXPECT_TRUE(delegate.onGuiThread);
    // Pictures, Holiday and Family; the folder without pictures adds no key.
    EXPECT_EQ(manager.albumKeys().size(), 3);
    EXPECT_TRUE(manager.albumKeys().contains("Holiday") && manager.albumKeys().contains("Family"));
    // All five pictures are from one week and fewer than 61, so they form a single stack.
    EXPECT_EQ(sizesOf(manager.feedStacks()), QVector<int>({5}));
    EXPECT_EQ(namesOf(manager.feedItemsSorted()).first(), "r1.jpg");

    // A new picture is not seen while the dictionary is kept...
    writeJpeg(root + "/Holiday/h3.jpg", kBase.addSecs(60));
    manager.setSelectedAlbum("Holiday");
    manager.reloadAssetLibrary();
    ASSERT_TRUE(reloaded.wait(10000));
    EXPECT_EQ(namesOf(manager.feedItemsSorted()), QStringList({"h1.jpg", "h2.jpg"}));
    // ...until "imageSaved" drops it.
    manager.shareImageSaved();
    // shareImageSaved empties the stored library, so the next reload walks the folder again and
    // sees h3 first as the newest.
    EXPECT_FALSE(manager.photoLibrary().has_value());
    manager.reloadAssetLibrary();
    ASSERT_TRUE(reloaded.wait(10000));
    EXPECT_EQ(namesOf(manager.feedItemsSorted()), QStringList({"h3.jpg", "r1.jpg", "f1.jpg", "h1.jpg", "h2.jpg", "p1.jpg"}))
        << "the walk selects the saved photos again";
}

TEST(PhotoLibraryManagerReload, EmptyLibraryAndChangesInTheForeground)
{
    QTemporaryDir dir;
    PhotoLibraryManager manager(std::make_shared<FolderPhotoLibrary>(dir.path()));
    bool called = false;
    manager.reloadAssetsFromAssetLibary([&](const auto&) { called = true; });
    // An empty folder yields no group, so the completion is skipped and no library is stored.
    EXPECT_FALSE(called) << "no group with pictures: no completion";
    EXPECT_FALSE(manager.photoLibrary().has_value());

    Delegate delegate;
    manager.setDelegate(&delegate);
    manager.photoLibraryDidChange();
    // A change while active is ignored; after willResignActive the same call reloads at once,
    // since the delegate count is checked without waiting.
    EXPECT_EQ(delegate.calls, 0) << "a change in the foreground reloads nothing";
    manager.willResignActive();
    manager.photoLibraryDidChange();
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_FALSE(manager.returningFromBackground());
}

TEST_F(AlbumFolder, DeletingMovesPicturesToTheTrashOrSaysWhyNot)
{
    // The trash of this test: home and data folders inside its own temporary folder.
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    // Points the trash at data/Trash inside the test's own folder, where the moved files are
    // looked for.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    QDir().mkpath(dir.filePath("data"));
    QTemporaryDir outside;
    writeJpeg(outside.filePath("elsewhere.jpg"), kBase);

    PhotoLibraryManager manager(std::make_shared<FolderPhotoLibrary>(root));
    QStringList alerts;
    // Records each alert as message|button so one comparison checks both.
    manager.setAlert([&](const QString& message, const QString& button) { alerts << message + "|" + button; });
    auto asset = [](const QString& path) { return PhotoAsset{path, kBase, {}}; };

    const struct {
        const char* what;
        QVector<PhotoAsset> assets;
        bool alert;
        QStringList gone;
    } cases[] = {
        {"nothing", {}, true, {}},
        {"a missing file and one outside the library",
         {asset(root + "/missing.jpg"), asset(outside.filePath("elsewhere.jpg"))}, true, {}},
        {"two pictures of the library, one outside it",
         {asset(root + "/r1.jpg"), asset(root + "/Holiday/h2.jpg"), asset(outside.filePath("elsewhere.jpg"))}, false,
         {"r1.jpg", "Holiday/h2.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        bool completed = false;
        QString error = "not called";
        manager.deleteAssets(c.assets, [&](const QString& e) {
            completed = true;
            error = e;
        });
        if (c.alert) {
            EXPECT_EQ(alerts, QStringList{"Can't delete this photo|Ok"});
            // A short wait shows the completion is not made later either.
            QTest::qWait(20);
            EXPECT_FALSE(completed);
            continue;
        }
        // Completion comes asynchronously, so the test polls for up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
        EXPECT_EQ(error, QString());
        for (const QString& name : c.gone) {
            EXPECT_FALSE(QFile::exists(root + "/" + name)) << name.toStdString();
            // The trash keeps only the base name: Holiday/h2.jpg lands as files/h2.jpg.
            EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/" + QFileInfo(name).fileName()))) << name.toStdString();
        }
    }
    // The file outside the library survives every case, and h1 beside the deleted h2 is untouched.
    EXPECT_TRUE(QFile::exists(outside.filePath("elsewhere.jpg")));
    EXPECT_TRUE(QFile::exists(root + "/Holiday/h1.jpg"));
    qputenv("HOME", home);
    if (data.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", data);
}
