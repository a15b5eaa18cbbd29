// The photo browser in a scene (Qt's offscreen platform, the engine on a headless GL
// context): the grid's arithmetic, sections with the demo pictures, sticky headers,
// selection into the editor, error messages and the resume offer. Pictures of the screen
// go to test-output/photos.
#include "AlbumPickerPresentation.h"
#include "EditorViewController.h"
#include "FolderPhotoLibrary.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "KSPhotoLibrary.h"
#include "KSRateThisApp.h"
#include "MVProgressIndicator.h"
#include "PhotoAlbumsViewController.h"
#include "PhotoCell.h"
#include "PhotoGridLayout.h"
#include "PhotosViewController.h"
#include "sessionfiles.h"
#include "gltest.h"
#include "heif_fixtures.h"
#include "largest_side.h"
#include "kit/NavigationController.h"
#include "kit/ReducedImage.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "kit/ViewTags.h"
#include "linuxplatform.h"
#include "mirovasystem.h"
#include "photo_fixtures.h"
#include "FakeHttpServer.h"
#include "scene_touch_screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2024, 5, 17), QTime(18, 0));   // a Friday
constexpr int kWaitMs = 8000;   // how long QTest::qWaitFor waits: generous, CI machines can be busy

// A small "photo": a colour field with a disc, so the grid looks like pictures.
void writePhoto(const QString& path, const QDateTime& date, int index)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 120, 190));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((index * 37 + 180) % 360, 160, 230));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(60 + (index % 5) * 6 - 12, 45), 28, 28);
    painter.end();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path, "jpeg", 90));
    photo_tests::setExifDate(path, date);
}

// A demo service on 127.0.0.1 listing `count` pictures; its address.
QString catalogue(FakeHttpServer& server, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{"thumb", QString("t%1.jpg").arg(i)}, {"full", QString("f%1.jpg").arg(i)}});
    server.route("/demophotos/pictures.php", FakeResponse::json(200, QJsonDocument(array).toJson()));
    return server.baseUrl().toString();
}

class Browser : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        ASSERT_TRUE(demoServer.start());
        kit::Screen::set(QSizeF(375, 667), 2);
        kit::UserDefaults::standard().removeObjectForKey("mvHideDemoPhotos");
        kit::UserDefaults::standard().removeObjectForKey("demoBaseURL");
        kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kSavesKey);
        kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kAskedKey);
        QFile::remove(sessionFile());
    }
    void TearDown() override
    {
        delete navigation;
        navigation = nullptr;
        MirovaSystem::destroyInstance();
        library.reset();
        QFile::remove(sessionFile());
    }

    static QString sessionFile() { return QString::fromStdString(LinuxPlatform::temporaryDirectory()) + "/rawstored.bin"; }

    // Opens the browser on the pictures folder and waits for the first list.
    void open()
    {
        library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(pictures.path()));
        navigation = new kit::NavigationController;
        scene.addItem(navigation->view());
        navigation->view()->setSize(QSizeF(375, 667));
        browser = new PhotosViewController(library.get());
        browser->setNowProvider([] { return kNow; });
        browser->setEditorMaker(&EditorViewController::makeFor);
        browser->setEditorPhotoArea(&EditorViewController::photoArea);
        QSignalSpy reloaded(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
        navigation->pushViewController(browser, false);
        ASSERT_TRUE(reloaded.wait(8000));
        QTest::qWait(20);
    }
    void waitForDemos(int sectionItems)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return browser->gridLayout().sectionCount() > 0 &&
                   browser->getAssetForIndexPath(0, 0).kind == PhotosViewController::GridItem::Demo &&
                   browser->gridLayout().itemCount(0) == sectionItems;
        }, kWaitMs));
    }
    bool thumbnailsShown()
    {
        kit::CollectionView* grid = browser->photosCollection();
        for (int s = 0; s < browser->gridLayout().sectionCount(); ++s)
            for (int i = 0; i < browser->gridLayout().itemCount(s); ++i)
                if (auto* cell = dynamic_cast<PhotoCell*>(grid->visibleCell({s, i})); cell && cell->image().isNull()) return false;
        return true;
    }
    QImage render() { return testing_support::renderScene(scene, QRectF(0, 0, 375, 667)); }
    static void save(const QImage& image, const std::string& name)
    {
        testing_support::saveQImagePng(image, "photos", name);
    }
    QVector<int> sectionSizes()
    {
        QVector<int> sizes;
        for (int s = 0; s < browser->numberOfSections(nullptr); ++s) sizes << browser->numberOfItemsInSection(nullptr, s);
        return sizes;
    }
    // Where the photo of that file name is in the grid.
    bool find(const QString& name, int* section, int* item)
    {
        for (int s = 0; s < browser->numberOfSections(nullptr); ++s)
            for (int i = 0; i < browser->numberOfItemsInSection(nullptr, s); ++i)
                if (browser->getAssetForIndexPath(s, i).asset.path.endsWith("/" + name)) {
                    *section = s;
                    *item = i;
                    return true;
                }
        return false;
    }
    void mouse(QEvent::Type type, QPointF at, QPointF down) { testing_support::sendSceneMouse(scene, type, at, down); }
    void click(QPointF at) { testing_support::tapScene(scene, at); }
    KSDialog* dialog(int tag) { return dynamic_cast<KSDialog*>(kit::viewWithTag(browser->view(), tag)); }

    QTemporaryDir pictures;
    FakeHttpServer demoServer;
    QGraphicsScene scene;
    std::unique_ptr<KSPhotoLibrary> library;
    kit::NavigationController* navigation = nullptr;
    PhotosViewController* browser = nullptr;
};

} // namespace

TEST(PhotoGridLayout, Arithmetic)
{
    // Tiles of w / n - 2 with as few columns n as keep them at most 180 (smaller tiles) or
    // 260 (larger): the column count follows the window.
    const struct {
        double width;
        bool large;
        int columns;
        double side;
    } sizes[] = {{1920, false, 11, 172.545}, {1920, true, 8, 238},  {1200, false, 7, 169.429},
                 {1200, true, 5, 238},       {375, false, 3, 123},  {375, true, 2, 185.5}};
    for (const auto& c : sizes) {
        const PhotoGridLayout layout(c.width, c.large, {1});
        EXPECT_EQ(layout.columns(), c.columns) << c.width << " " << c.large;
        EXPECT_NEAR(layout.cellSide(), c.side, 0.001) << c.width << " " << c.large;
    }
    // Over desktop widths the smaller tiles stay within 150..180, the larger within 200..260.
    for (double width = 1000; width <= 2560; width += 7) {
        const double small = PhotoGridLayout(width, false, {1}).cellSide(), large = PhotoGridLayout(width, true, {1}).cellSide();
        EXPECT_TRUE(small >= 150 && small <= 180) << width << ": " << small;
        EXPECT_TRUE(large >= 200 && large <= 260) << width << ": " << large;
    }

    // Three sections of 4, 40 and 1 items, three columns of 123 on 375 points, each tile
    // with its 22-point caption.
    const PhotoGridLayout layout(375, false, {4, 40, 1});
    const double row = 123 + 22 + 3;
    EXPECT_EQ(layout.headerFrame(1).top(), 44 + 2 * row);
    EXPECT_EQ(layout.itemFrame(1, 4), QRectF(125 + 1, 44 + 2 * row + 44 + row, 123, 123 + 22));
    EXPECT_EQ(layout.contentHeight(), 3 * 44 + (2 + 14 + 1) * row);
    const double top1 = layout.headerFrame(1).top(), top2 = layout.headerFrame(2).top();
    const struct {
        int section;
        double offset, y;
    } sticky[] = {
        {0, 0, 0},                        // at rest
        {0, 100, 100},                    // sticks to the top
        {0, top1 - 20, top1 - 44},        // pushed up by the next header
        {1, top1 - 50, top1},             // not reached yet
        {1, top1 + 300, top1 + 300},
        {1, top2 - 10, top2 - 44},
        {2, top2 + 500, top2 + 500},      // the last header is never pushed
    };
    for (const auto& c : sticky) EXPECT_EQ(layout.stickyHeaderFrame(c.section, c.offset).top(), c.y) << c.section << " " << c.offset;
    int s = -1, i = -1;
    EXPECT_TRUE(layout.itemAt(QPointF(130, top1 + 44 + row + 5), &s, &i));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(i, 4);
    EXPECT_FALSE(layout.itemAt(QPointF(130, top1 + 10), &s, &i));   // a header
    EXPECT_FALSE(layout.itemAt(QPointF(130, 44 + row + 5), &s, &i)); // past the last item of a row
    const auto visible = layout.visibleItems(top1 + 44 + row * 13 + 10, top1 + 44 + row * 14 + 300);
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible[0].section, 1);
    EXPECT_EQ(visible[0].first, 39);
    EXPECT_EQ(visible[0].last, 39);
    EXPECT_EQ(visible[1].section, 2);

    // Fling clamp at the first library section (limit 500).
    const struct {
        double current, proposed, rest;
    } flings[] = {{800, 100, 500}, {800, 600, 600}, {500, 100, 100}, {300, 0, 0}, {600, 900, 900}};
    for (const auto& c : flings) EXPECT_EQ(PhotoGridLayout::clampFling(c.current, c.proposed, 500), c.rest);
}

TEST_F(Browser, SectionsWithAndWithoutTheDemoPictures)
{
    kit::UserDefaults::standard().setObject("demoBaseURL", catalogue(demoServer, 10));
    for (int i = 0; i < 100; ++i) photo_tests::writeJpeg(pictures.filePath(QString("p%1.jpg").arg(i)), kNow.addSecs(-600 * i));
    open();
    waitForDemos(6);
    EXPECT_EQ(sectionSizes(), (QVector<int>{6, 40, 40, 20}));
    // After a reload with demo pictures the grid opens at the first library section; a fling
    // upward stops there, a second drag reveals the demo pictures.
    kit::CollectionView* grid = browser->photosCollection();
    QSignalSpy reloaded(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    browser->reloadPhotoLibrary();
    ASSERT_TRUE(reloaded.wait(5000));
    QTest::qWait(50);
    const double limit = browser->gridLayout().itemFrame(1, 0).top() - 47;
    EXPECT_EQ(grid->contentOffset(), limit);
    grid->setContentOffset(limit + 300);
    grid->flingWithVelocity(-5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isFlinging(); }, kWaitMs));
    EXPECT_EQ(grid->contentOffset(), limit);
    grid->flingWithVelocity(-5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isFlinging(); }, kWaitMs));
    EXPECT_EQ(grid->contentOffset(), 0);

    // Demo pictures switched off: the section goes at once and nothing is fetched again.
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    browser->demoSettingsUpdated();
    EXPECT_EQ(sectionSizes(), (QVector<int>{40, 40, 20}));
    EXPECT_FALSE(browser->demoPictureArray());
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", false);
    browser->demoSettingsUpdated();   // the list of this run comes back at once
    EXPECT_EQ(sectionSizes(), (QVector<int>{6, 40, 40, 20}));
}

// An album shows its own photos only: the demo pictures belong to all photos. Every cell
// names its photo's file under the tile.
TEST_F(Browser, AnAlbumShowsItsOwnPhotosAndEveryCellItsName)
{
    kit::UserDefaults::standard().setObject("demoBaseURL", catalogue(demoServer, 10));
    for (int i = 0; i < 5; ++i) photo_tests::writeJpeg(pictures.filePath(QString("p%1.jpg").arg(i)), kNow.addSecs(-600 * i));
    for (int i = 0; i < 3; ++i)
        photo_tests::writeJpeg(pictures.filePath(QString("Holiday/h%1.jpg").arg(i)), kNow.addSecs(-300 - 600 * i));
    open();
    waitForDemos(6);
    EXPECT_EQ(sectionSizes(), (QVector<int>{6, 8}));
    kit::CollectionView* grid = browser->photosCollection();
    for (const auto& [path, cell] : grid->visibleCells()) {
        const PhotosViewController::GridItem item = browser->getAssetForIndexPath(path.section, path.item);
        const QString name = item.kind == PhotosViewController::GridItem::Demo
                                 ? QUrl(item.demo.value("full").toString()).fileName()
                                 : QFileInfo(item.asset.path).fileName();
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(static_cast<PhotoCell*>(cell)->name(), name);
        EXPECT_EQ(static_cast<PhotoCell*>(cell)->tileRect().height(), browser->gridLayout().cellSide());
    }

    const auto choose = [&](const QString& album) {
        QSignalSpy reloaded(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
        library->setPhotoLibraryItemsAlbumFilter(album);
        library->setPhotoLibraryItemsAlbumFilterIdentifier(album);
        ASSERT_TRUE(reloaded.wait(5000));
        QTest::qWait(20);
    };
    choose("Holiday");
    EXPECT_EQ(sectionSizes(), (QVector<int>{3})) << "no demo pictures over an album";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(browser->getAssetForIndexPath(0, i).kind, PhotosViewController::GridItem::Photo);
    EXPECT_EQ(browser->mvTopBar()->titleLabel()->text(), "Holiday");
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(); }, kWaitMs));
    save(render(), "browser-album.png");
    choose(QString());
    EXPECT_EQ(sectionSizes(), (QVector<int>{6, 8})) << "all photos again, under the demo pictures";
}

TEST_F(Browser, AnEmptyLibraryShowsEveryDemoPicture)
{
    kit::UserDefaults::standard().setObject("demoBaseURL", catalogue(demoServer, 10));
    open();
    waitForDemos(10);
    EXPECT_EQ(sectionSizes(), (QVector<int>{10}));
    kit::View* header = browser->photosCollection()->visibleHeader(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(static_cast<PhotoSectionCell*>(header)->dateText(), "Lumetta Demo Pictures");
}

TEST_F(Browser, PicturesOfTheBrowserWithStickyHeaders)
{
    const QDateTime dates[] = {kNow.addSecs(-3600), kNow.addDays(-1), kNow.addDays(-3), kNow.addDays(-10), kNow.addYears(-1)};
    const int counts[] = {10, 8, 7, 10, 10};
    int index = 0;
    for (int d = 0; d < 5; ++d)
        for (int k = 0; k < counts[d]; ++k, ++index)
            writePhoto(pictures.filePath(QString("photo%1.jpg").arg(index, 2, 10, QChar('0'))), dates[d].addSecs(-60 * k), index);
    open();
    waitForDemos(5);   // the bundled catalogue
    kit::CollectionView* grid = browser->photosCollection();
    // One section a day, each headed by its own photos' date.
    EXPECT_EQ(sectionSizes(), (QVector<int>{5, 10, 8, 7, 10, 10}));
    grid->setContentOffset(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(); }, kWaitMs));
    EXPECT_LE(grid->visibleCellCount(), 5 + 3 * 5);   // only what is on screen exists
    EXPECT_EQ(static_cast<PhotoSectionCell*>(grid->visibleHeader(1))->dateText(), "Today");
    save(render(), "browser.png");

    // Scrolled into the first library section: its header sits at the top of the grid.
    const double top1 = browser->gridLayout().headerFrame(1).top();
    grid->setContentOffset(top1 + 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(); }, kWaitMs));
    ASSERT_TRUE(grid->visibleHeader(1));
    EXPECT_EQ(grid->visibleHeader(1)->frame().top(), top1 + 200);
    EXPECT_EQ(grid->visibleHeader(0), nullptr);
    save(render(), "browser-scrolled.png");

    // Scrolling the whole grid reuses cells instead of making new ones.
    const int created = grid->createdViewCount();
    for (double y = 0; y < grid->contentHeight(); y += 97) grid->setContentOffset(y);
    EXPECT_LE(grid->createdViewCount(), created + 6);
    // Every section's header names its photos' day (2024-05-14 was a Tuesday).
    const char* headers[] = {"Today", "Yesterday", "Tuesday", "7 May", "17 May 2023"};
    for (int section = 1; section <= 5; ++section) {
        grid->setContentOffset(std::min(browser->gridLayout().headerFrame(section).top(), grid->contentHeight() - grid->size().height()));
        ASSERT_TRUE(grid->visibleHeader(section)) << section;
        EXPECT_EQ(static_cast<PhotoSectionCell*>(grid->visibleHeader(section))->dateText(), headers[section - 1]);
    }
}

TEST_F(Browser, SelectingAPhotoOpensItInTheEditorWithItsMetadata)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    photo_tests::writeCameraJpeg(pictures.filePath("camera.jpg"));
    photo_tests::writeJpeg(pictures.filePath("other.jpg"), kNow, 64, 48);
    open();
    int section = 0, item = 0;
    ASSERT_TRUE(find("camera.jpg", &section, &item));
    kit::CollectionView* grid = browser->photosCollection();
    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    // The push asks for its transition (the zoom from the cell), with the frames already set.
    std::vector<QRectF> zoomFrom;
    navigation->setTransitionProvider(
        [&](kit::NavigationOperation operation, kit::ViewController* from, kit::ViewController* to) {
            if (operation == kit::NavigationOperation::Push && from == browser && qobject_cast<EditorViewController*>(to))
                zoomFrom.push_back(browser->transitionFrameFrom());
            return std::unique_ptr<kit::Transition>();
        });
    // A double click pushes one editor.
    const QPointF at = grid->mapToScene(grid->frameForItem({section, item}).center());
    click(at);
    click(at);
    ASSERT_TRUE(pushed.wait(5000));
    QTest::qWait(200);
    EXPECT_EQ(pushed.count(), 1);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto* editor = static_cast<EditorViewController*>(navigation->topViewController());
    EXPECT_EQ(editor->selectedImageSize(), QSizeF(480, 640));   // upright by its orientation 6
    // The zoom runs, from the cell's tile (not its caption) to the photo fitted into the
    // area the editor's bars and strips leave free (44 above, 129 below), centred.
    ASSERT_EQ(zoomFrom.size(), 1u);
    const QRectF cell = grid->frameForItem({section, item}).translated(0, 44);
    const QRectF tile(cell.topLeft(), QSizeF(cell.width(), cell.width()));
    EXPECT_EQ(zoomFrom[0], tile);
    EXPECT_EQ(browser->transitionFrameFrom(), tile);
    EXPECT_EQ(editor->selectedPhotoName(), "camera.jpg");
    const QRectF area(0, 44, 375, 667 - 44 - 129);
    EXPECT_EQ(EditorViewController::photoArea(QSizeF(375, 667)), area);
    const double w = area.height() * 480 / 640;
    EXPECT_EQ(browser->transitionFrameTo(), QRectF((375 - w) / 2, 44, w, area.height()));
    EXPECT_EQ(editor->selectedPreviewFrame(), browser->transitionFrameTo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->selectedMetadata().isEmpty(); }, kWaitMs));
    EXPECT_EQ(editor->selectedMetadata().value("{TIFF}").toMap().value("Exif.Image.Make").toList().value(1), "TestCam");
    // While the editor is on top, another selection pushes nothing.
    browser->didSelectItem(grid, {section, item});
    QTest::qWait(300);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// A phone's HEIC (stored sideways with the rotation that stands it up) beside a JPEG: its
// thumbnail shows upright, and it opens upright in the editor.
TEST_F(Browser, AHeifPhotoShowsUprightAndOpensInTheEditor)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    QImage upright(QString::fromStdString(testing_support::portraitPath()));
    upright = upright.copy(80, 0, 352, 512);
    ASSERT_EQ(heif_fixtures::writeHeicWithLibheif(upright.transformed(QTransform().rotate(-90)),
                                                  pictures.filePath("IMG_0001.HEIC"), heif_orientation_rotate_90_cw),
              QString());
    photo_tests::writeJpeg(pictures.filePath("other.jpg"), kNow, 64, 48);
    open();
    int section = 0, item = 0;
    ASSERT_TRUE(find("IMG_0001.HEIC", &section, &item));
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(); }, kWaitMs));
    kit::CollectionView* grid = browser->photosCollection();
    auto* cell = dynamic_cast<PhotoCell*>(grid->visibleCell({section, item}));
    ASSERT_TRUE(cell);
    EXPECT_LT(cell->image().width(), cell->image().height());   // upright: taller than wide
    save(render(), "browser-heif.png");

    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    click(grid->mapToScene(grid->frameForItem({section, item}).center()));
    ASSERT_TRUE(pushed.wait(5000));
    auto* editor = static_cast<EditorViewController*>(navigation->topViewController());
    EXPECT_EQ(editor->selectedImageSize(), QSizeF(352, 512));
    EXPECT_EQ(editor->selectedPhotoName(), "IMG_0001.HEIC");
}

TEST_F(Browser, PhotosThatCannotBeOpenedGiveAMessageAndStay)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    QFile corrupt(pictures.filePath("corrupt.jpg"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray("\xff\xd8\xff\xe0 this is not really a JPEG", 30));
    corrupt.close();
    photo_tests::writeJpeg(pictures.filePath("tiny.jpg"), kNow, 8, 8);
    QImage huge(30001, 16, QImage::Format_Grayscale8);
    huge.fill(100);
    ASSERT_TRUE(huge.save(pictures.filePath("huge.png")));
    open();
    for (const char* name : {"corrupt.jpg", "tiny.jpg", "huge.png"}) {
        int section = 0, item = 0;
        ASSERT_TRUE(find(name, &section, &item)) << name;
        browser->didSelectItem(browser->photosCollection(), {section, item});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialog(PhotosViewController::kMessageDialogTag) != nullptr; }, kWaitMs))
            << name;
        EXPECT_FALSE(dialog(PhotosViewController::kMessageDialogTag)->textView()->text().isEmpty());
        EXPECT_EQ(navigation->viewControllers().size(), 1u) << name;
        dialog(PhotosViewController::kMessageDialogTag)->removeFromSuperview();
        QTest::qWait(20);
    }
}

TEST(PhotoImageManager, LargePhotosAreDecodedDownscaledAndMarkedWithTheirSize)
{
    // A largest side of 4096 for this test.
    const LargestSideForTest largest(4096);
    QTemporaryDir dir;
    QImage large(5000, 2500, QImage::Format_RGB32);
    large.fill(QColor(90, 140, 200));
    ASSERT_TRUE(large.save(dir.filePath("large.jpg"), "jpeg", 80));
    const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(dir.filePath("large.jpg"));
    EXPECT_TRUE(full.error.isEmpty());
    EXPECT_EQ(full.image.size(), QSize(4096, 2048));
    EXPECT_EQ(full.sourceSize, QSize(5000, 2500));
    EXPECT_EQ(kit::sourceSizeOf(full.image), QSize(5000, 2500)) << "the editor can say it was reduced";
    const QImage thumb = PhotoImageManager::decodeThumbnail(dir.filePath("large.jpg"), 200);
    EXPECT_LE(thumb.height(), 400);
    EXPECT_GE(thumb.height(), 200);
}

TEST_F(Browser, TheResumeOfferContinuesOrLeavesTheSession)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    photo_tests::writeJpeg(pictures.filePath("one.jpg"), kNow, 64, 48);
    // A stored edit whose records are broken: it is offered, but cannot be restored.
    QDir().mkpath(QFileInfo(sessionFile()).path());
    QFile session(sessionFile());
    ASSERT_TRUE(session.open(QIODevice::WriteOnly));
    const qint32 flag = -1;
    session.write(reinterpret_cast<const char*>(&flag), 4);
    session.write(QByteArray(64, '\x07'));
    session.close();

    open();
    KSDialog* offer = dialog(PhotosViewController::kResumeDialogTag);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->textView()->text(), "Continue editing last photo?");
    EXPECT_EQ(offer->actionText(), "Continue");
    EXPECT_EQ(offer->dismissText(), "Cancel");
    QTest::qWait(400);
    save(render(), "resume-offer.png");
    offer->onDismiss();
    QTest::qWait(400);
    EXPECT_TRUE(QFile::exists(sessionFile()));   // offered again at the next start
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // The next start: "Continue" pushes the editor on the session; it cannot be restored,
    // so the browser is back with a message and the stale file is gone.
    delete navigation;
    navigation = nullptr;
    open();
    offer = dialog(PhotosViewController::kResumeDialogTag);
    ASSERT_TRUE(offer);
    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    offer->onAction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushed.count() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return navigation->viewControllers().size() == 1 && dialog(PhotosViewController::kMessageDialogTag);
        },
        kWaitMs));
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

// At start the browser asks one thing at a time, only over itself, and offers to continue
// only a session that holds an edit (a photo only opened and left is stored too).
TEST_F(Browser, TheStartAsksOneThingAtATimeAndOffersOnlyAnEdit)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    photo_tests::writeJpeg(pictures.filePath("one.jpg"), kNow, 64, 48);
    const struct {
        const char* name;
        qint32 flag;   // the stored session's flag: -1 an edit, -2 the photo as opened, 0 none
        bool rateDue;
        bool offered, rateShown;
    } cases[] = {
        {"an unedited session, the rate prompt due", -2, true, false, true},
        {"an unedited session", -2, false, false, false},
        {"an edit, the rate prompt due", -1, true, true, false},
        {"an edit", -1, false, true, false},
        {"nothing stored, the rate prompt due", 0, true, false, true},
    };
    const auto store = [](qint32 flag) {
        QFile::remove(sessionFile());
        if (flag == 0) return;
        QDir().mkpath(QFileInfo(sessionFile()).path());
        QFile session(sessionFile());
        ASSERT_TRUE(session.open(QIODevice::WriteOnly));
        session.write(reinterpret_cast<const char*>(&flag), 4);
        session.write(QByteArray(64, '\0'));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.flag);
        kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kAskedKey);
        if (c.rateDue) kit::UserDefaults::standard().setInteger(KSRateThisApp::kSavesKey, 2);
        else kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kSavesKey);
        delete navigation;
        navigation = nullptr;
        open();
        EXPECT_EQ(dialog(PhotosViewController::kResumeDialogTag) != nullptr, c.offered);
        EXPECT_EQ(dialog(PhotosViewController::kRateDialogTag) != nullptr, c.rateShown);
        // Asking again while one prompt is up adds none.
        browser->rateThisAppLogic();
        browser->checkForSavedSession();
        int prompts = 0;
        for (int tag : {PhotosViewController::kResumeDialogTag, PhotosViewController::kRateDialogTag})
            prompts += dialog(tag) ? 1 : 0;
        EXPECT_EQ(prompts, (c.offered || c.rateShown) ? 1 : 0);
        if (c.offered && c.rateDue) {
            QTest::qWait(400);
            testing_support::saveQImagePng(render(), "desktop", "start-resume-offer-alone.png");
            // Answered, the offer makes way: the rate prompt comes when the browser next appears.
            dialog(PhotosViewController::kResumeDialogTag)->onDismiss();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog(PhotosViewController::kResumeDialogTag); }, kWaitMs));
            browser->viewWillAppear(false);
            EXPECT_TRUE(dialog(PhotosViewController::kRateDialogTag));
            EXPECT_EQ(dialog(PhotosViewController::kResumeDialogTag), nullptr);
        }
    }

    // A screen pushed over the browser at start (the editor of a first launch or a handed-over
    // image) does not cover the offer: it is withdrawn, and made again when the browser is back.
    kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kSavesKey);
    store(-1);
    delete navigation;
    navigation = nullptr;
    open();
    ASSERT_TRUE(dialog(PhotosViewController::kResumeDialogTag));
    auto* cover = new kit::ViewController;
    navigation->pushViewController(cover, false);
    QTest::qWait(20);
    EXPECT_EQ(dialog(PhotosViewController::kResumeDialogTag), nullptr);
    browser->checkForSavedSession();   // nor offered while covered
    EXPECT_EQ(dialog(PhotosViewController::kResumeDialogTag), nullptr);
    navigation->popViewController(false);
    QTest::qWait(20);
    EXPECT_TRUE(dialog(PhotosViewController::kResumeDialogTag));
}

// A photo added to the folder while the window is active shows up without leaving the grid
// where the person has put it.
TEST_F(Browser, APhotoAddedWhileActiveShowsUpInPlace)
{
    for (int i = 0; i < 30; ++i) writePhoto(pictures.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0'))), kNow.addSecs(-60 * (i + 1)), i);
    open();
    waitForDemos(5);
    kit::CollectionView* grid = browser->photosCollection();
    QSignalSpy asked(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    browser->reloadPhotoLibrary();
    ASSERT_TRUE(asked.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->contentOffset() > 0; }, kWaitMs));   // past the demo pictures
    grid->setContentOffset(0);             // the person scrolls up to them
    QSignalSpy reloaded(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
    writePhoto(pictures.filePath("new.jpg"), kNow, 99);
    ASSERT_TRUE(reloaded.wait(5000));
    QTest::qWait(FolderPhotoLibrary::kDebounceMs + 200);
    int section = -1, item = -1;
    EXPECT_TRUE(find("new.jpg", &section, &item));
    EXPECT_EQ(section, 1);
    EXPECT_EQ(item, 0);
    EXPECT_EQ(grid->contentOffset(), 0);
}

TEST_F(Browser, WheelAndDragScrollTheGrid)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    for (int i = 0; i < 60; ++i) photo_tests::writeJpeg(pictures.filePath(QString("p%1.jpg").arg(i)), kNow.addSecs(-60 * i));
    open();
    kit::CollectionView* grid = browser->photosCollection();
    ASSERT_EQ(grid->contentOffset(), 0);
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setScenePos(QPointF(180, 300));
    wheel.setDelta(-240);
    wheel.setOrientation(Qt::Vertical);
    QCoreApplication::sendEvent(&scene, &wheel);
    EXPECT_EQ(grid->contentOffset(), 120);
    // A slow drag moves the grid with the pointer and selects nothing.
    const QPointF start(180, 500);
    mouse(QEvent::GraphicsSceneMousePress, start, start);
    for (int k = 1; k <= 10; ++k) mouse(QEvent::GraphicsSceneMouseMove, start - QPointF(0, 20 * k), start);
    QTest::qWait(150);
    mouse(QEvent::GraphicsSceneMouseRelease, start - QPointF(0, 200), start);
    EXPECT_EQ(grid->contentOffset(), 320);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // Scrolling stops at both ends.
    grid->scrollBy(-10000);
    EXPECT_EQ(grid->contentOffset(), 0);
    grid->scrollBy(100000);
    EXPECT_EQ(grid->contentOffset(), grid->contentHeight() - grid->size().height());
    // The top bar's left button switches to the larger tiles (two columns on 375 points)
    // and back.
    browser->mvTopBar()->leftButton()->touchUpInside();
    EXPECT_TRUE(browser->largeTiles());
    EXPECT_EQ(browser->gridLayout().columns(), 2);
    EXPECT_NEAR(browser->gridLayout().cellSide(), 375 / 2.0 - 2, 1e-9);
    browser->onToggleGridTap();
    EXPECT_FALSE(browser->largeTiles());
    EXPECT_EQ(browser->gridLayout().columns(), 3);
}

TEST_F(Browser, AHandedOverImageOpensTheEditorOnce)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    open();
    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    KSPasteboard::shared().setPasteImage(image);
    ASSERT_TRUE(pushed.wait(3000));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    // With the editor on top, a second hand-over is the editor's: the browser pushes nothing.
    KSPasteboard::shared().setPasteImage(image);
    QTest::qWait(100);
    EXPECT_EQ(pushed.count(), 1);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    KSPasteboard::shared().resetForTesting();
}

TEST_F(Browser, DemoPicturesDownloadWithProgressOrSayWhyNot)
{
    QFile portrait(QString::fromStdString(testing_support::portraitPath()));
    ASSERT_TRUE(portrait.open(QIODevice::ReadOnly));
    demoServer.route("/good.png", FakeResponse::bytes(200, portrait.readAll()).inPieces(3, 10));
    demoServer.route("/demophotos/pictures.php",
                     FakeResponse::json(200, R"([{"thumb": "../good.png", "full": "../good.png"}, {"thumb": "../good.png", "full": "../missing.jpg"}])"));
    kit::UserDefaults::standard().setObject("demoBaseURL", demoServer.baseUrl().toString());
    open();
    waitForDemos(2);
    int good = browser->getAssetForIndexPath(0, 0).demo.value("full").toString().endsWith("good.png") ? 0 : 1;

    browser->didSelectItem(browser->photosCollection(), {0, 1 - good});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(PhotosViewController::kMessageDialogTag) != nullptr; }, kWaitMs));
    EXPECT_EQ(browser->progressIndicator(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    browser->didSelectItem(browser->photosCollection(), {0, good});
    EXPECT_NE(browser->progressIndicator(), nullptr);   // progress 0 at once
    ASSERT_TRUE(pushed.count() == 1 || pushed.wait(5000));
    EXPECT_EQ(browser->progressIndicator(), nullptr);
    auto* editor = static_cast<EditorViewController*>(navigation->topViewController());
    EXPECT_EQ(editor->selectedImageSize(), QSizeF(512, 512));
    EXPECT_TRUE(editor->selectedMetadata().isEmpty());
}

TEST_F(Browser, RatePromptAndUploadConfirmation)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    kit::UserDefaults::standard().setInteger(KSRateThisApp::kSavesKey, 2);
    open();
    ASSERT_TRUE(dialog(PhotosViewController::kRateDialogTag));
    // A finished upload replaces the prompt with its confirmation; no prompt while it is up.
    kit::NotificationCenter::defaultCenter().post("exportComplete", nullptr, {{"exportTarget", std::string("Dropbox")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(PhotosViewController::kUploadDialogTag) != nullptr; }, kWaitMs));
    QTest::qWait(20);
    EXPECT_EQ(dialog(PhotosViewController::kRateDialogTag), nullptr);
    EXPECT_EQ(dialog(PhotosViewController::kUploadDialogTag)->textView()->text(), "PSD uploaded to Dropbox");
    browser->rateThisAppLogic();
    EXPECT_EQ(dialog(PhotosViewController::kRateDialogTag), nullptr);
    dialog(PhotosViewController::kUploadDialogTag)->removeFromSuperview();
    QTest::qWait(20);
    // The name the service gave the document, when it chose one, is said.
    kit::NotificationCenter::defaultCenter().post(
        "exportComplete", nullptr, {{"exportTarget", std::string("Dropbox")}, {"exportName", std::string("lumetta (1).psd")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(PhotosViewController::kUploadDialogTag) != nullptr; }, kWaitMs));
    EXPECT_EQ(dialog(PhotosViewController::kUploadDialogTag)->textView()->text(),
              QString::fromUtf8("PSD uploaded to Dropbox as \u201clumetta (1).psd\u201d"));
    dialog(PhotosViewController::kUploadDialogTag)->removeFromSuperview();
    QTest::qWait(20);
    // A folder of this computer is no upload: the message says where the document was saved.
    kit::NotificationCenter::defaultCenter().post(
        "exportComplete", nullptr,
        {{"exportTarget", std::string("Nextcloud")}, {"exportFolder", std::string("/home/ada/Nextcloud/Documents")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(PhotosViewController::kUploadDialogTag) != nullptr; }, kWaitMs));
    EXPECT_EQ(dialog(PhotosViewController::kUploadDialogTag)->textView()->text(),
              "PSD saved to /home/ada/Nextcloud/Documents");
    dialog(PhotosViewController::kUploadDialogTag)->removeFromSuperview();
    QTest::qWait(20);
    // Leaving the screen removes a shown prompt without an answer: it stays due.
    browser->rateThisAppLogic();
    ASSERT_TRUE(dialog(PhotosViewController::kRateDialogTag));
    browser->viewWillDisappear(false);
    QTest::qWait(20);
    EXPECT_EQ(dialog(PhotosViewController::kRateDialogTag), nullptr);
    EXPECT_TRUE(KSRateThisApp::shouldAskRateThisApp());
}

TEST_F(Browser, AStoredSessionIsResumed)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    photo_tests::writeJpeg(pictures.filePath("one.jpg"), kNow, 96, 64, false, 0x50a0c0);
    open();
    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    browser->didSelectItem(browser->photosCollection(), {0, 0});
    ASSERT_TRUE(pushed.wait(5000));
    auto* editor = static_cast<EditorViewController*>(navigation->topViewController());
    // The engine starts once the grid's zoom into the editor has ended.
    ASSERT_TRUE(QTest::qWaitFor([] { return MirovaSystem::getInstance() != nullptr; }, kWaitMs));
    MirovaSystem::getInstance()->setVignetteAmount(0.3f);   // an edit worth continuing
    editor->saveLumettaProgress();   // as when the application goes to the background
    ASSERT_TRUE(QFile::exists(sessionFile()));
    delete navigation;   // the application ends
    navigation = nullptr;
    MirovaSystem::destroyInstance();

    open();
    KSDialog* offer = dialog(PhotosViewController::kResumeDialogTag);
    ASSERT_TRUE(offer);
    QSignalSpy resumed(browser, &PhotosViewController::editorPushed);
    offer->onAction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() == 1; }, kWaitMs));
    QTest::qWait(100);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_TRUE(engine);
    EXPECT_EQ(static_cast<EditorViewController*>(navigation->topViewController())->selectedImageSize(), QSizeF(96, 64));
    EXPECT_EQ(dialog(PhotosViewController::kMessageDialogTag), nullptr);
}

// With an edit stored (offered at start, and declined for now), opening another photo would
// put it in the edit's place: the browser asks first, naming both photos. "Cancel" keeps
// the edit (and opens nothing); "Open" opens the photo. A handed-over photo asks the same.
TEST_F(Browser, OpeningAnotherPhotoAsksBeforeTheStoredEditIsLost)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    photo_tests::writeJpeg(pictures.filePath("one.jpg"), kNow, 96, 64, false, 0x50a0c0);
    photo_tests::writeJpeg(pictures.filePath("two.jpg"), kNow.addDays(-1), 96, 64, false, 0xa05030);
    open();
    // The question up now (one answered before may still be on its way out).
    auto asked = [this]() -> KSDialog* {
        for (QGraphicsItem* child : browser->view()->childItems()) {
            auto* shown = dynamic_cast<KSDialog*>(child);
            if (shown && kit::tag(shown) == PhotosViewController::kReplaceDialogTag && !shown->isClosing()) return shown;
        }
        return nullptr;
    };
    int section = 0, item = 0;
    ASSERT_TRUE(find("one.jpg", &section, &item));
    QSignalSpy pushed(browser, &PhotosViewController::editorPushed);
    browser->didSelectItem(browser->photosCollection(), {section, item});
    ASSERT_TRUE(pushed.wait(5000));
    auto* editor = static_cast<EditorViewController*>(navigation->topViewController());
    ASSERT_TRUE(QTest::qWaitFor([] { return MirovaSystem::getInstance() != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->selectedMetadata().isEmpty(); }, kWaitMs));
    MirovaSystem::getInstance()->setVignetteAmount(0.3f);   // an edit worth continuing
    editor->saveLumettaProgress();
    ASSERT_TRUE(QFile::exists(sessionFile()));
    delete navigation;   // the application ends
    navigation = nullptr;
    MirovaSystem::destroyInstance();

    open();
    KSDialog* offer = dialog(PhotosViewController::kResumeDialogTag);
    ASSERT_TRUE(offer);
    offer->onDismiss();   // not now
    QTest::qWait(400);
    QSignalSpy opened(browser, &PhotosViewController::editorPushed);
    ASSERT_TRUE(find("two.jpg", &section, &item));
    browser->didSelectItem(browser->photosCollection(), {section, item});
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() || opened.count() > 0; }, kWaitMs));
    KSDialog* question = asked();
    ASSERT_TRUE(question) << "the photo opened without a word";
    EXPECT_EQ(question->textView()->text(), "Open two.jpg?\nThe unfinished edit of one.jpg will be lost.");
    EXPECT_EQ(question->actionText(), "Open");
    EXPECT_EQ(question->dismissText(), "Cancel");
    QTest::qWait(400);
    save(render(), "replace-stored-edit.png");
    question->onDismiss();
    QTest::qWait(400);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(sessionfiles::hasStoredEdit()) << "the edit is kept";

    // Handed over by another application (a later start with a file): asked the same.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    KSPasteboard::shared().setFromApp("another app");
    KSPasteboard::shared().setPasteSourcePath("/somewhere/three.jpg");
    KSPasteboard::shared().setPasteImage(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() || opened.count() > 0; }, kWaitMs));
    question = asked();
    ASSERT_TRUE(question) << "the handed-over photo opened without a word";
    EXPECT_EQ(question->textView()->text(), "Open three.jpg?\nThe unfinished edit of one.jpg will be lost.");
    question->onDismiss();
    QTest::qWait(400);
    EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull()) << "declined";
    EXPECT_EQ(opened.count(), 0);

    // "Open": the photo opens in the edit's place.
    browser->didSelectItem(browser->photosCollection(), {section, item});
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() != nullptr; }, kWaitMs));
    asked()->onAction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, kWaitMs));
    EXPECT_EQ(static_cast<EditorViewController*>(navigation->topViewController())->selectedPhotoName(), "two.jpg");
    KSPasteboard::shared().resetForTesting();
}

TEST_F(Browser, TheSettingsButtonAsksForTheSettingsAndTheAlbumsButtonOpensThePicker)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    const struct {
        const char* folder;
        int count;
    } albums[] = {{"", 3}, {"Holiday", 6}, {"Family", 4}, {"Garden", 2}, {"Portraits", 5}, {"Weekend", 1}};
    int index = 0;
    for (const auto& album : albums)
        for (int k = 0; k < album.count; ++k, ++index)
            writePhoto(pictures.filePath(QString(*album.folder ? "%1/p%2.jpg" : "%1p%2.jpg").arg(album.folder).arg(index)),
                       kNow.addSecs(-3600 * index), index);
    QDir(pictures.path()).mkpath("Clips");   // no pictures: not an album
    open();

    // Not while a demo download runs.
    browser->demoPhotoDownloadProgress(0.2);
    browser->onAlbumsTap();
    EXPECT_EQ(presentedAlbumPicker(*navigation), nullptr);
    browser->cancelDemoDownloads();

    // The settings button beside it asks the application to present the settings.
    int settingsAsked = 0;
    browser->setSettingsPresenter([&settingsAsked] { ++settingsAsked; });
    kit::Button* settings = browser->mvTopBar()->helpButton();
    ASSERT_TRUE(settings && settings->isVisible());
    click(settings->mapToScene(settings->bounds().center()));
    EXPECT_EQ(settingsAsked, 1);

    kit::Button* button = browser->mvTopBar()->rightButton();
    ASSERT_TRUE(button && button->isVisible());
    click(button->mapToScene(button->bounds().center()));
    PhotoAlbumsViewController* picker = presentedAlbumPicker(*navigation);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->numberOfItemsInSection(picker->albumTable(), 0), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int row = 0; row < 6; ++row)
            if (!picker->albumCell(row) || picker->albumCell(row)->albumPreview().isNull())
                return false;
        return std::abs(browser->view()->x() - 375 * 0.9) < 0.01;
    }, kWaitMs));
    QTest::qWait(50);
    save(render(), "albums.png");

    // A click on "Family" narrows the grid to its four pictures and slides the browser back.
    const int family = int(picker->albumNames().indexOf("Family")) + 1;
    QPointer<PhotoAlbumsViewController> guard(picker);
    click(picker->albumTable()->mapToScene(picker->albumTable()->frameForItem({0, family}).center()));
    EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), "Family");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard && browser->view()->x() == 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sectionSizes() == QVector<int>{4}; }, kWaitMs));
    EXPECT_TRUE(browser->view()->isUserInteractionEnabled());
}

// Thumbnails fill the cell's pixels at the screen's scale: a library picture larger than
// the cell is decoded to the cell's side in device pixels (ceil(side x scale)), and a demo
// picture whose 160 px thumbnail is smaller than that is replaced by its 512 px full picture
// brought to the same side. At scale 1 the 160 px thumbnail is enough for a 123 px cell.
TEST_F(Browser, ThumbnailsHaveTheCellsSizeInDevicePixels)
{
    const auto jpeg = [](int w, int h) { return photo_tests::jpegBytes(w, h, 0x5a8cc8); };
    QJsonArray list;
    for (int i = 0; i < 3; ++i) {
        demoServer.route(QString("/t%1.jpg").arg(i).toUtf8(), FakeResponse::bytes(200, jpeg(160, 160)));
        demoServer.route(QString("/f%1.jpg").arg(i).toUtf8(), FakeResponse::bytes(200, jpeg(512, 512)));
        list.append(QJsonObject{{"thumb", demoServer.baseUrl().resolved(QString("/t%1.jpg").arg(i)).toString()},
                                {"full", demoServer.baseUrl().resolved(QString("/f%1.jpg").arg(i)).toString()}});
    }
    demoServer.route("/demophotos/pictures.php", FakeResponse::json(200, QJsonDocument(list).toJson()));
    kit::UserDefaults::standard().setObject("demoBaseURL", demoServer.baseUrl().toString());
    for (int i = 0; i < 4; ++i) {
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(i * 60, 120, 190));
        ASSERT_TRUE(photo.save(pictures.filePath(QString("big%1.jpg").arg(i)), "jpeg", 90));
        photo_tests::setExifDate(pictures.filePath(QString("big%1.jpg").arg(i)), kNow.addSecs(-60 * i));
    }
    const struct {
        double scale;
        int pixels;      // the cell's side (123 points) in device pixels
        int demoPixels;  // what the demo picture can give: the thumbnail, or the full picture at the cell's size
    } cases[] = {{1, 123, 123}, {2, 246, 246}, {1.5, 185, 185}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        kit::Screen::set(QSizeF(375, 667), c.scale);
        open();
        waitForDemos(3);
        kit::CollectionView* grid = browser->photosCollection();
        grid->setContentOffset(0);
        const auto sides = [&](int section) {
            QVector<int> found;
            for (int i = 0; i < browser->gridLayout().itemCount(section); ++i) {
                auto* cell = dynamic_cast<PhotoCell*>(grid->visibleCell({section, i}));
                if (!cell) return QVector<int>{-1};
                found << std::min(cell->image().width(), cell->image().height());
                EXPECT_EQ(cell->pixelSide(), c.pixels);
            }
            return found;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return sides(0) == QVector<int>(3, c.demoPixels); }, kWaitMs)) << sides(0).value(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sides(1) == QVector<int>(4, c.pixels); }, kWaitMs)) << sides(1).value(0);
        save(render(), QString("thumbnails@%1.png").arg(c.scale).toStdString());
        delete navigation;
        navigation = nullptr;
        library.reset();
    }
}

// A grid of 20,000 photos (stacks of 40) is crossed with its scroll bar: the thumb's length
// is the view's share of the content (at least ScrollBar::kMinThumb), its place follows the
// offset, a drag of the thumb from the top of the track to its bottom reaches the last
// row, and a press on the track pages by the view's height. Short content has no bar.
TEST_F(Browser, TheScrollBarCrossesAGridOf20000Photos)
{
    struct Source : kit::CollectionDataSource {
        QVector<int> counts;
        int numberOfSections(kit::CollectionView*) override { return counts.size(); }
        int numberOfItemsInSection(kit::CollectionView*, int s) override { return counts[s]; }
        kit::View* cellForItem(kit::CollectionView* view, const kit::IndexPath&) override
        {
            return view->dequeueReusableView("cell");
        }
    } source;
    source.counts = QVector<int>(500, 40);
    kit::CollectionView grid(std::make_unique<PhotoGridLayout>());
    grid.registerReuseIdentifier("cell", [] {
        auto* cell = new kit::View;
        cell->setBackgroundColor(QColor(60, 62, 68));
        return cell;
    });
    grid.setDataSource(&source);
    scene.addItem(&grid);
    grid.setFrame(QRectF(0, 44, 375, 623));
    grid.reloadData();
    kit::ScrollBar* bar = grid.scrollBar();
    ASSERT_TRUE(bar->isVisible());
    const double view = 623, content = grid.contentHeight();
    const double track = 623 - 2 * kit::ScrollBar::kInset;
    // 14 rows of 40 photos a stack (tiles of 123 with their 22-point captions), and its header.
    const double rows = 500 * (14 * (123 + 22 + 3)) + 500 * 44;
    EXPECT_NEAR(content, rows, 1e-6);
    EXPECT_NEAR(bar->thumbRect().height(), std::max(kit::ScrollBar::kMinThumb, track * view / content), 1e-9);
    EXPECT_NEAR(bar->thumbRect().top(), kit::ScrollBar::kInset, 1e-9);
    EXPECT_LE(bar->mapToScene(bar->bounds()).boundingRect().right(), 375.0) << "on the view's right edge";

    // Its place follows the content: half way down, half way along the track.
    const double travel = track - bar->thumbRect().height();
    grid.setContentOffset((content - view) / 2);
    EXPECT_NEAR(bar->thumbRect().top(), kit::ScrollBar::kInset + travel / 2, 1e-9);
    grid.setContentOffset(0);

    // The thumb dragged to the bottom of the track: the last row is on screen.
    const QPointF grab = bar->mapToScene(bar->thumbRect().center());
    mouse(QEvent::GraphicsSceneMousePress, grab, grab);
    for (int k = 1; k <= 20; ++k) mouse(QEvent::GraphicsSceneMouseMove, grab + QPointF(0, travel * k / 20.0), grab);
    mouse(QEvent::GraphicsSceneMouseRelease, grab + QPointF(0, travel + 40), grab);
    EXPECT_NEAR(grid.contentOffset(), content - view, 1e-6);
    EXPECT_TRUE(grid.visibleCell({499, 39})) << "the last photo is on screen";
    EXPECT_NEAR(bar->thumbRect().bottom(), 623 - kit::ScrollBar::kInset, 1e-9);
    // Dragged half way back: half way through the content, within one point of thumb travel.
    const QPointF bottom = bar->mapToScene(bar->thumbRect().center());
    mouse(QEvent::GraphicsSceneMousePress, bottom, bottom);
    mouse(QEvent::GraphicsSceneMouseMove, bottom - QPointF(0, travel / 2), bottom);
    mouse(QEvent::GraphicsSceneMouseRelease, bottom - QPointF(0, travel / 2), bottom);
    EXPECT_NEAR(grid.contentOffset(), (content - view) / 2, (content - view) / travel);

    // A press on the track above the thumb pages up by the view's height.
    const double before = grid.contentOffset();
    click(bar->mapToScene(QPointF(bar->size().width() / 2, kit::ScrollBar::kInset + 4)));
    EXPECT_NEAR(grid.contentOffset(), before - view, 1e-6);

    // A short grid (under two views tall) shows no bar.
    source.counts = {10};
    grid.reloadData();
    EXPECT_FALSE(bar->isVisible());
    scene.removeItem(&grid);
}

// The browser's title names the album it shows ("Select photo" for the whole library), and
// the picker's back button closes it leaving the album as it was.
TEST_F(Browser, TheTitleNamesTheAlbumAndThePickersBackButtonClosesIt)
{
    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    const struct {
        const char* folder;
        int count;
    } albums[] = {{"", 2}, {"Holiday", 3}, {"Family", 2}};
    int index = 0;
    for (const auto& album : albums)
        for (int k = 0; k < album.count; ++k, ++index)
            writePhoto(pictures.filePath(QString(*album.folder ? "%1/p%2.jpg" : "%1p%2.jpg").arg(album.folder).arg(index)),
                       kNow.addSecs(-3600 * index), index);
    open();
    kit::Label* title = browser->mvTopBar()->titleLabel();
    EXPECT_EQ(title->text(), "Select photo");
    const struct {
        const char* row;   // the row chosen; null: closed with the back button
        const char* title;
        QVector<int> sections;
    } steps[] = {{"Holiday", "Holiday", {3}}, {nullptr, "Holiday", {3}}, {"Family", "Family", {2}},
                 {"All photos", "Select photo", {7}}, {nullptr, "Select photo", {7}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row ? step.row : "back");
        browser->onAlbumsTap();
        QPointer<PhotoAlbumsViewController> picker = presentedAlbumPicker(*navigation);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(browser->view()->x() - 375 * 0.9) < 0.01; }, kWaitMs));
        // The bar and its back button lie in the part of the window the browser leaves free.
        kit::Button* back = picker->closeBar()->leftButton();
        ASSERT_TRUE(back->isVisible());
        EXPECT_LE(back->sceneBoundingRect().right(), browser->view()->x());
        EXPECT_LE(picker->albumTable()->sceneBoundingRect().right(), browser->view()->x() + 0.5);
        if (step.row) {
            const int row = step.row == QString("All photos") ? 0 : int(picker->albumNames().indexOf(step.row)) + 1;
            click(picker->albumTable()->mapToScene(picker->albumTable()->frameForItem({0, row}).center()));
        } else {
            if (step.title == QString("Holiday")) save(render(), "albums-with-back.png");
            click(back->sceneBoundingRect().center());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker && browser->view()->x() == 0; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sectionSizes() == step.sections; }, kWaitMs));
        EXPECT_EQ(title->text(), step.title);
    }
}
