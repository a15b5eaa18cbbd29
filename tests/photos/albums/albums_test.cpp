// The album picker over a folder library: its rows, covers and highlight, the filter it
// sets, its reload on a library change, and its slide over a navigation stack.
#include "AlbumPickerPresentation.h"
#include "FolderPhotoLibrary.h"
#include "KSPhotoLibrary.h"
#include "PhotoAlbumsViewController.h"
#include "kit/NavigationController.h"
#include "photo_fixtures.h"

#include <QDir>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using photo_tests::writeJpeg;

namespace {

// A fixed moment lets each picture's date be an offset from it. The newest is r1 at kBase, then h1
// at −600 s, f1 at −900 s and h2 at −1200 s.
const QDateTime kBase(QDate(2024, 5, 17), QTime(12, 0, 0));
constexpr int kWaitMs = 8000;   // how long QTest::qWaitFor waits: generous, CI machines can be busy

// The colour a cover shows, from its middle.
QColor coverColour(const PhotoAlbumCell* cell)
{
    const QImage image = cell->albumPreview();
    // A cover not yet loaded gives an invalid QColor, which near() never accepts.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& a, unsigned rgb)
{
    const QColor b = QColor::fromRgb(rgb);
    // Each channel may drift by up to 12 so that small changes from encoding or scaling still
    // match, while the fixture's colours stay far apart.
    return a.isValid() && std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// A library with a picture at the root, albums Holiday (2 pictures) and Family (1), and a
// folder that holds no picture. Each file has its own colour.
struct Albums : ::testing::Test {
    // Every picture has a distinct colour, so a cover's middle pixel tells which file it was drawn
    // from.
    static constexpr unsigned kRoot = 0xd04030, kHoliday1 = 0x30a0d0, kHoliday2 = 0x2040f0, kFamily = 0x40c040;

    QTemporaryDir dir;
    std::unique_ptr<KSPhotoLibrary> library;
    QGraphicsScene scene;
    PhotoAlbumsViewController* picker = nullptr;

    void SetUp() override
    {
        QDir root(dir.path());
        root.mkpath("Holiday");
        root.mkpath("Family");
        root.mkpath("Clips");
        QFile clip(dir.filePath("Clips/clip.mp4"));
        // Creates an empty non-picture file so Clips exists but holds no picture; the picker must
        // not list it.
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        writeJpeg(dir.filePath("r1.jpg"), kBase, 32, 32, false, kRoot);                        // newest
        writeJpeg(dir.filePath("Holiday/h1.jpg"), kBase.addSecs(-600), 32, 32, false, kHoliday1);
        writeJpeg(dir.filePath("Holiday/h2.jpg"), kBase.addSecs(-1200), 32, 32, false, kHoliday2);
        writeJpeg(dir.filePath("Family/f1.jpg"), kBase.addSecs(-900), 32, 32, false, kFamily);
        // The library reads the temporary folder through FolderPhotoLibrary; each test opens its
        // picker over it.
        library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(dir.path()));
    }
    void TearDown() override
    {
        delete picker;
        // The picker goes first, then the image manager's background work is drained, so nothing
        // still loading outlives the library and the temporary folder.
        library->photosManager().waitForDone();
    }
    // Waits for the list the library publishes; false when none came.
    bool published(const std::function<void()>& action)
    {
        // The spy is attached before the action runs so the publication the action triggers is
        // counted. The 8000 ms limit matches kWaitMs.
        QSignalSpy spy(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
        action();
        return spy.wait(8000);
    }
    void setFilter(const QString& identifier)
    {
        ASSERT_TRUE(published([&] {
            // The album filter and its identifier are set to the same value because in a folder
            // library an album's name is its identifier.
            library->setPhotoLibraryItemsAlbumFilter(identifier);
            library->setPhotoLibraryItemsAlbumFilterIdentifier(identifier);
        }));
    }
    // With `settle`, waits for the highlight, which is applied on the next turn.
    void openPicker(bool settle = true)
    {
        picker = new PhotoAlbumsViewController(library.get());
        scene.addItem(picker->view());
        picker->view()->setSize(QSizeF(375, 667));
        picker->viewWillAppear(false);
        // Runs the event loop briefly so the highlight queued by viewWillAppear is applied before
        // the test reads it.
        if (settle) QTest::qWait(10);
    }
    // Row 0 is "All photos", so album i of albumNames sits at row i + 1. Holiday at index 0 is row
    // 1, and an unknown name (index −1) maps to row 0.
    int rowOf(const QString& name) const { return int(picker->albumNames().indexOf(name)) + 1; }
    PhotoAlbumCell* cell(int row) const { return picker->albumCell(row); }
};

} // namespace

TEST_F(Albums, RowsAreAllPhotosAndTheAlbumsWithPictures)
{
    openPicker();
    // Three rows: "All photos", Holiday and Family. Clips holds no picture, so it is left out.
    EXPECT_EQ(picker->numberOfItemsInSection(picker->albumTable(), 0), 3) << "the folder without pictures is not listed";
    EXPECT_EQ(picker->albumNames(), QStringList({"Holiday", "Family"})) << "the store's order: newest first";
    EXPECT_EQ(picker->albumIdentifiers(), picker->albumNames());
    ASSERT_EQ(picker->albumCovers().size(), 2);
    // h1 (−600 s) is newer than h2 (−1200 s), so h1 is Holiday's cover.
    EXPECT_TRUE(picker->albumCovers()[0].path.endsWith("Holiday/h1.jpg")) << "an album's newest picture";
    EXPECT_EQ(cell(0)->albumName()->text(), "All photos");
    EXPECT_EQ(cell(rowOf("Holiday"))->albumName()->text(), "Holiday");

    // Covers arrive from the image manager: "All photos" shows the newest picture of all.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !cell(0)->albumPreview().isNull() && !cell(1)->albumPreview().isNull() &&
                   !cell(2)->albumPreview().isNull();
        },
        kWaitMs));
    // r1 at kBase is the newest picture of all four, so "All photos" shows kRoot.
    EXPECT_TRUE(near(coverColour(cell(0)), kRoot));
    EXPECT_TRUE(near(coverColour(cell(rowOf("Holiday"))), kHoliday1));
    EXPECT_TRUE(near(coverColour(cell(rowOf("Family"))), kFamily));
    EXPECT_EQ(picker->selectedIndex(), 0);
    EXPECT_TRUE(cell(0)->isSelected());
    EXPECT_FALSE(cell(1)->isSelected());
}

// Every row says how many photos it holds: all of them, then each album's own.
TEST_F(Albums, RowsCountTheirPhotos)
{
    openPicker();
    // r1, h1, h2 and f1 make 4; the clip in Clips is not counted.
    EXPECT_EQ(picker->allPhotosCount(), 4);
    EXPECT_EQ(picker->albumCounts(), (QVector<int>{2, 1}));
    const struct {
        const char* row;
        const char* text;
    } rows[] = {{"All photos", "4 photos"}, {"Holiday", "2 photos"}, {"Family", "1 photo"}};
    for (const auto& r : rows) {
        const int row = QString(r.row) == "All photos" ? 0 : rowOf(r.row);
        ASSERT_TRUE(cell(row)) << r.row;
        EXPECT_EQ(cell(row)->albumName()->text(), r.row);
        EXPECT_EQ(cell(row)->albumCount()->text(), r.text) << r.row;
    }
    // A picture added to an album counts at the next loading.
    writeJpeg(dir.filePath("Family/f2.jpg"), kBase.addSecs(-60), 32, 32, false, kFamily);
    // loadAlbums rescans at once, so the new f2 raises the total to 5 and Family's count to 2 with
    // no wait.
    picker->loadAlbums();
    EXPECT_EQ(picker->allPhotosCount(), 5);
    EXPECT_EQ(cell(rowOf("Family"))->albumCount()->text(), "2 photos");
}

TEST_F(Albums, EmptyLibraryShowsAllPhotosWithoutACover)
{
    QDir(dir.path()).removeRecursively();
    // Empties the folder before the picker opens, leaving only the "All photos" row.
    QDir().mkpath(dir.path());
    openPicker();
    EXPECT_EQ(picker->numberOfItemsInSection(picker->albumTable(), 0), 1);
    // Gives any cover load time to land. With no picture, the cover must stay null.
    QTest::qWait(50);
    EXPECT_TRUE(cell(0)->albumPreview().isNull());
}

TEST_F(Albums, FilterItSets)
{
    // What the library holds before, what is done, and what follows. "Gone" is an album
    // deleted after it became the filter.
    enum Action { Load, Choose };
    const struct {
        const char* what;
        QString filterBefore;
        Action action;
        QString choose;   // an album name, or empty for "All photos"
        QString filterAfter;
        bool reloads;
        QString highlighted;   // empty: "All photos"
    } cases[] = {
        {"no filter: highlight All photos", QString(), Load, {}, QString(), false, {}},
        {"the filter's album is highlighted", "Family", Load, {}, "Family", false, "Family"},
        {"a stale filter is cleared on load", "Gone", Load, {}, QString(), true, {}},
        {"All photos without a filter reloads nothing", QString(), Choose, {}, QString(), false, {}},
        {"All photos with a filter clears it", "Holiday", Choose, {}, QString(), true, {}},
        {"the current album reloads nothing", "Holiday", Choose, "Holiday", "Holiday", false, "Holiday"},
        {"another album", "Holiday", Choose, "Family", "Family", true, "Family"},
        {"an album without a filter", QString(), Choose, "Family", "Family", true, "Family"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete picker;
        picker = nullptr;
        // Each case starts from a fresh picker and a freshly published list, whatever the previous
        // case left behind.
        ASSERT_TRUE(published([&] { library->reloadWithOptions(KSPhotoLibrary::kImagesOnly); }));
        if (c.filterBefore == "Gone") {
            QDir(dir.path()).mkpath("Gone");
            writeJpeg(dir.filePath("Gone/g.jpg"), kBase.addSecs(-60));
            setFilter("Gone");
            ASSERT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), "Gone");
            // Deleting the folder after it became the filter leaves a filter naming an album the
            // picker will not find. Loading must clear it and reload.
            ASSERT_TRUE(QDir(dir.filePath("Gone")).removeRecursively());
        } else if (!c.filterBefore.isNull() && c.filterBefore != library->photoLibraryItemsAlbumFilterIdentifier()) {
            setFilter(c.filterBefore);
        } else if (c.filterBefore.isNull() && !library->photoLibraryItemsAlbumFilterIdentifier().isNull()) {
            setFilter(QString());
        }
        // A list is published before the picker opens, so a null list afterwards can only come
        // from a reload the picker started.
        ASSERT_TRUE(library->photoLibraryItems());

        // Load cases skip the settle wait so the check below sees the library right after
        // viewWillAppear, before any reload republishes.
        openPicker(c.action == Choose);
        // An empty choose selects row 0, "All photos"; otherwise the named album's row.
        if (c.action == Choose) picker->didSelectItem(picker->albumTable(), {0, c.choose.isEmpty() ? 0 : rowOf(c.choose)});
        // A reload drops the published list at once.
        EXPECT_EQ(library->photoLibraryItems() == nullptr, c.reloads);
        EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), c.filterAfter);
        // A cleared filter must be a null QString, not an empty one, so null-ness is checked on
        // its own.
        EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier().isNull(), c.filterAfter.isNull());
        EXPECT_EQ(library->photoLibraryItemsAlbumFilter(), c.filterAfter.isNull() ? QString() : c.filterAfter);
        const int row = c.highlighted.isEmpty() ? 0 : rowOf(c.highlighted);
        EXPECT_EQ(picker->selectedIndex(), row);
        QTest::qWait(10);
        for (const auto& [path, visible] : picker->albumTable()->visibleCells())
            EXPECT_EQ(static_cast<PhotoAlbumCell*>(visible)->isSelected(), path.item == row) << path.item;
        if (c.reloads) {
            // Waits for the reload to republish so the next case starts from a published list.
            ASSERT_TRUE(QTest::qWaitFor([&] { return library->photoLibraryItems() != nullptr; }, kWaitMs));
        }
    }
}

TEST_F(Albums, ALibraryChangeReloadsTheList)
{
    openPicker();
    ASSERT_EQ(picker->numberOfItemsInSection(picker->albumTable(), 0), 3);
    QDir(dir.path()).mkpath("Clips");
    // Clips already exists from SetUp; one picture makes it an album. The picker must notice the
    // change without a call to loadAlbums.
    writeJpeg(dir.filePath("Clips/still.jpg"), kBase.addSecs(-100), 32, 32, false, 0x808080);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->numberOfItemsInSection(picker->albumTable(), 0) == 4; }, kWaitMs));
    // The table's height follows its rows: 4 rows, each kRowHeight tall.
    EXPECT_EQ(picker->albumTable()->contentHeight(), 4 * PhotoAlbumsViewController::kRowHeight);
    EXPECT_TRUE(picker->albumNames().contains("Clips"));
}

TEST(AlbumCovers, ScrollingNeverShowsTheCoverOfAnotherRow)
{
    QTemporaryDir dir;
    // Hues step by 25°, so the 14 albums get distinct hues from 0° to 325°.
    auto colourOf = [](int album) { return QColor::fromHsv(album * 25 % 360, 200, 220).rgb() & 0xffffff; };
    for (int album = 0; album < 14; ++album) {
        // Zero-padded names "Album 00" to "Album 13" let right(2) recover the album number.
        const QString folder = dir.filePath(QString("Album %1").arg(album, 2, 10, QChar('0')));
        QDir().mkpath(folder);
        // Album n is dated 60·n seconds before kBase, so Album 00 is the newest.
        writeJpeg(folder + "/p.jpg", kBase.addSecs(-60 * album), 48, 48, false, colourOf(album));
    }
    KSPhotoLibrary library(std::make_shared<FolderPhotoLibrary>(dir.path()));
    QGraphicsScene scene;
    PhotoAlbumsViewController picker(&library);
    scene.addItem(picker.view());
    picker.view()->setSize(QSizeF(375, 300));   // a few rows at a time: cells are reused
    picker.viewWillAppear(false);
    // Scrolls in 40-point steps while covers are still loading, so cells are reused for other rows
    // mid-load. It then jumps far past the end.
    for (int step = 0; step < 12; ++step) picker.albumTable()->setContentOffset(step * 40.0);
    picker.albumTable()->setContentOffset(1e6);
    const auto& cells = picker.albumTable()->visibleCells();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& [path, cell] : cells)
            if (path.item > 0 && static_cast<PhotoAlbumCell*>(cell)->albumPreview().isNull()) return false;
        return true;
    }, kWaitMs));
    // A cover requested for a row scrolled away would land now; a reused cell must still show its
    // current row's colour.
    QTest::qWait(100);   // late covers of earlier rows would land now
    for (const auto& [path, cell] : cells) {
        if (path.item == 0) continue;
        // Row n shows album n − 1 of albumNames, and its last two characters give the number that
        // picks the expected colour.
        const int album = picker.albumNames()[path.item - 1].right(2).toInt();
        EXPECT_TRUE(near(coverColour(static_cast<PhotoAlbumCell*>(cell)), colourOf(album))) << path.item;
    }
    // Fewer cells than albums proves cells were reused, which is the case the test guards.
    EXPECT_LT(picker.albumTable()->findChildren<PhotoAlbumCell*>().size(), 14);
    library.photosManager().waitForDone();
}

TEST_F(Albums, SlidesTheScreenAsideAndBack)
{
    kit::NavigationController navigation;
    scene.addItem(navigation.view());
    navigation.view()->setSize(QSizeF(375, 667));
    auto* screen = new kit::ViewController;
    navigation.pushViewController(screen, false);
    kit::View* screenView = screen->view();

    PhotoAlbumsViewController* shown = presentAlbumPicker(navigation, *library);
    ASSERT_TRUE(shown);
    EXPECT_EQ(presentAlbumPicker(navigation, *library), nullptr) << "one picker at a time";
    EXPECT_FALSE(screenView->isUserInteractionEnabled());
    QTest::qWait(200);
    // After 200 ms the screen is mid-slide: past 0 but short of its resting place at 0.9 of the
    // width, 337.5.
    EXPECT_GT(screenView->x(), 0);
    EXPECT_LT(screenView->x(), 375 * 0.9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(screenView->x() - 375 * 0.9) < 0.01; }, 2000));
    // The picker lies beneath: the screen still covers the right tenth.
    auto topViewAt = [&](QPointF at) {
        // scene.items lists items topmost first. Climbing each item's parents tells which view
        // owns the top item at that point: 1 is the screen, 2 is the picker, 0 is neither.
        for (QGraphicsItem* item : scene.items(at))
            for (QGraphicsItem* p = item; p; p = p->parentItem()) {
                if (p == screenView) return 1;
                if (p == shown->view()) return 2;
            }
        return 0;
    };
    EXPECT_EQ(topViewAt(QPointF(100, 300)), 2);
    // x = 100 lies left of 337.5, where the picker shows; x = 360 lies in the screen's remaining
    // tenth.
    EXPECT_EQ(topViewAt(QPointF(360, 300)), 1);

    // A resized window keeps the screen aside, over the picker's new size.
    navigation.view()->setSize(QSizeF(400, 667));
    navigation.layoutScreens();
    QTest::qWait(10);
    // At the new width of 400, the screen rests at 0.9 × 400 = 360, and the picker takes the full
    // new size.
    EXPECT_EQ(screenView->x(), 400 * 0.9);
    EXPECT_EQ(shown->view()->size(), QSizeF(400, 667));

    // Choosing a row closes it: the screen slides back and takes touches again.
    QPointer<PhotoAlbumsViewController> guard(shown);
    shown->didSelectItem(shown->albumTable(), {0, 1});
    // Row 1 is the first album, so its identifier becomes the library's filter.
    EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), shown->albumIdentifiers()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 2000));
    EXPECT_EQ(screenView->x(), 0);
    EXPECT_TRUE(screenView->isUserInteractionEnabled());
    EXPECT_EQ(presentedAlbumPicker(navigation), nullptr);
    QTest::qWait(20);
    // Detaches the navigation view from the fixture's scene, which outlives this local navigation
    // controller.
    scene.removeItem(navigation.view());
}
