// The photo browser in the real window: the album picker closes with Escape and with the
// back button of its bar, a long grid is crossed with its scroll bar, thumbnails have the
// cells' size in device pixels, and the browser (all photos, an album, the picker open) is
// photographed in desktop windows to test-output/desktop (the display's scale in the name;
// the test command also runs these at scale 2).
#include "desktop_window.h"

#include "AlbumPickerPresentation.h"
#include "FolderPhotoLibrary.h"
#include "KSPhotoLibrary.h"
#include "KSRateThisApp.h"
#include "PhotoAlbumsViewController.h"
#include "PhotoCell.h"
#include "PhotoGridLayout.h"
#include "PhotosViewController.h"
#include "kit/ScrollBar.h"
#include "sessionfiles.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

namespace {

class BrowserWindow : public DesktopWindow {
protected:
    void SetUp() override
    {
        DesktopWindow::SetUp();
        if (IsSkipped()) return;
        kit::UserDefaults::standard().setBool("mvHideDemoPhotos", false);
        kit::UserDefaults::standard().removeObjectForKey("demoBaseURL");   // the bundled catalogue
        // No edit of an earlier test waits to be continued and no rate prompt is due (saves
        // of earlier tests count): their dialogs would cover the grid and take Escape.
        QFile::remove(QString::fromStdString(sessionfiles::storedSessionPath()));
        kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kSavesKey);
        kit::UserDefaults::standard().removeObjectForKey(KSRateThisApp::kAskedKey);
    }
    void TearDown() override
    {
        DesktopWindow::TearDown();
        library.reset();
    }

    // `count` photos of 800 x 600, one a minute back from now (a day's photos a section),
    // in the albums named (round robin; "" the top folder).
    void writePhotos(int count, const QStringList& albums)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const QString album = albums.value(i % albums.size());
            const QString path = pictures.filePath(album.isEmpty() ? QString("p%1.jpg").arg(i)
                                                                   : QString("%1/p%2.jpg").arg(album).arg(i));
            QDir().mkpath(QFileInfo(path).path());
            QImage image(800, 600, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 29) % 360, 110, 200));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromHsv((i * 29 + 180) % 360, 160, 90), 6));
            painter.setBrush(QColor::fromHsv((i * 29 + 180) % 360, 140, 235));
            painter.drawEllipse(QPointF(400, 300), 190, 190);
            painter.setFont(QFont("Noto Sans", 90, QFont::Bold));
            painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
            painter.end();
            ASSERT_TRUE(image.save(path, "jpeg", 88));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(now.addSecs(-60 * i - 3 * 86400 * (i / 40)), QFileDevice::FileModificationTime);
        }
    }

    // The browser over the pictures folder, once its list is shown.
    void openBrowser()
    {
        library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(pictures.path()));
        QSignalSpy reloaded(library.get(), &KSPhotoLibrary::photoLibraryReloaded);
        browser = new PhotosViewController(library.get());
        navigation->pushViewController(browser, false);
        // Waited for by polling: an earlier test's Ctrl+Q leaves nested event loops ending at once.
        QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 15000);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(browser->gridLayout().sectionCount() > 1, 8000);
    }


    PhotoAlbumsViewController* openPicker()
    {
        tap(browser->mvTopBar()->rightButton());
        PhotoAlbumsViewController* picker = presentedAlbumPicker(*navigation);
        [&] {
            ASSERT_NE(picker, nullptr);
            const double aside = window->viewport()->width() * 0.9;
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(browser->view()->x() - aside) < 0.5, 5000);
        }();
        run(300);
        return picker;
    }

    bool pickerClosed(QPointer<PhotoAlbumsViewController> picker)
    {
        return QTest::qWaitFor([&] { return !picker && browser->view()->x() == 0; }, 5000);
    }

    // Every visible cell shows its thumbnail.
    bool thumbnailsShown()
    {
        for (const auto& [path, cell] : browser->photosCollection()->visibleCells())
            if (static_cast<PhotoCell*>(cell)->image().isNull()) return false;
        return true;
    }

    // The item lies whole inside the window.
    void expectInWindow(QGraphicsObject* item, const char* what)
    {
        const QRectF window(QPointF(), QSizeF(this->window->viewport()->size()));
        EXPECT_TRUE(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(item->sceneBoundingRect()))
            << what << " at " << item->sceneBoundingRect().x() << "," << item->sceneBoundingRect().y();
    }

    QTemporaryDir pictures;
    std::unique_ptr<KSPhotoLibrary> library;
    PhotosViewController* browser = nullptr;
};

} // namespace

// Escape closes the picker through the window's one place for keys, the back button of its
// bar closes it too, and neither changes the album shown; choosing an album still does.
TEST_F(BrowserWindow, ThePickerClosesWithEscapeAndWithItsBackButton)
{
    writePhotos(9, {"", "Holiday", "Family"});
    openBrowser();
    resizeWindow(QSize(1200, 800));

    // An Escape while the picker still slides in is past asking; once it is shown, it closes it.
    tap(browser->mvTopBar()->rightButton());
    QPointer<PhotoAlbumsViewController> picker = presentedAlbumPicker(*navigation);
    ASSERT_TRUE(picker);
    key(Qt::Key_Escape);
    run(800);
    EXPECT_TRUE(picker) << "not while sliding in";
    EXPECT_NEAR(browser->view()->x(), window->viewport()->width() * 0.9, 0.5);
    key(Qt::Key_Escape);
    ASSERT_TRUE(pickerClosed(picker)) << "Escape closes the picker";
    EXPECT_EQ(navigation->topViewController(), browser) << "and nothing else";
    EXPECT_EQ(browser->mvTopBar()->titleLabel()->text(), "Select photo");

    picker = openPicker();
    const int family = int(picker->albumNames().indexOf("Family")) + 1;
    tap(picker->albumTable()->mapToScene(picker->albumTable()->frameForItem({0, family}).center()));
    ASSERT_TRUE(pickerClosed(picker));
    QTRY_COMPARE_WITH_TIMEOUT(browser->gridModel().sectionCount(), 1, 5000);   // the album's day, no demo pictures
    EXPECT_EQ(browser->mvTopBar()->titleLabel()->text(), "Family");

    picker = openPicker();
    kit::Button* back = picker->closeBar()->leftButton();
    expectInWindow(back, "the back button");
    tap(back);
    ASSERT_TRUE(pickerClosed(picker)) << "the back button closes the picker";
    EXPECT_EQ(library->photoLibraryItemsAlbumFilterIdentifier(), "Family") << "the album shown stays";
    EXPECT_EQ(browser->mvTopBar()->titleLabel()->text(), "Family");
}

// With 300 photos (the grid many windows tall) the scroll bar shows at the grid's right
// edge; a mouse drag of its thumb to the bottom of the track reaches the last row; at the
// display's scale each thumbnail has its cell's size in device pixels (398 points: 398 px at
// scale 1; at scale 2 the 800 x 600 photo's own 600 rows, all it has).
TEST_F(BrowserWindow, TheScrollBarTakesTheGridToItsEndAndThumbnailsMatchTheScreen)
{
    writePhotos(300, {""});
    openBrowser();
    resizeWindow(QSize(1200, 800));
    kit::CollectionView* grid = browser->photosCollection();
    kit::ScrollBar* bar = grid->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_NEAR(bar->sceneBoundingRect().right(), window->viewport()->width(), 0.5);
    const QRectF thumb = bar->mapRectToScene(bar->thumbRect());
    const double travel = bar->size().height() - 2 * kit::ScrollBar::kInset - thumb.height();
    const QPointF from = thumb.center();
    stroke({from, from + QPointF(0, travel / 2), from + QPointF(0, travel + 30)});
    EXPECT_NEAR(grid->contentOffset(), grid->contentHeight() - grid->size().height(), 0.5);
    const int last = browser->gridLayout().sectionCount() - 1;
    EXPECT_TRUE(grid->visibleCell({last, browser->gridLayout().itemCount(last) - 1})) << "the last photo is on screen";

    QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 10000);
    const double scale = gl->devicePixelRatioF();
    const int pixels = int(std::ceil(browser->gridLayout().cellSide() * scale - 0.01));
    for (const auto& [path, cell] : grid->visibleCells()) {
        const QImage image = static_cast<PhotoCell*>(cell)->image();
        // A photo smaller than the cell's pixels (600 high) comes whole.
        EXPECT_EQ(std::min(image.width(), image.height()), std::min(pixels, 600)) << "scale " << scale;
    }
    screenshot("browser-scrolled-to-end@" + QString::number(scale).toStdString() + ".png");
}

// The grid as a person first sees it, opened in a maximised window (1920 x 1080 on the test
// display) and in one of 1200 x 800: tiles of at most 180 points, as many columns as the
// width holds, dozens of photos a screen, each named under its tile; the top bar's toggle
// switches to the larger tiles (at most 260 points).
TEST_F(BrowserWindow, TheGridFillsTheWindowWithDesktopTiles)
{
    writePhotos(120, {"", "Holiday"});
    const struct {
        const char* name;
        QSize size;
    } windows[] = {{"maximised", QSize()}, {"1200x800", QSize(1200, 800)}};
    const std::string scale = QString::number(gl->devicePixelRatioF()).toStdString();
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        resizeWindow(w.size);   // the window first, then the browser opens in it
        openBrowser();
        // As it settles by itself: the demo pictures arrive, every thumbnail is decoded.
        QTRY_VERIFY_WITH_TIMEOUT(browser->gridModel().hasDemoSection(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 10000);
        screenshot(std::string("grid-") + w.name + "@" + scale + ".png");

        const double width = window->viewport()->width();
        const PhotoGridLayout& layout = browser->gridLayout();
        EXPECT_EQ(layout.columns(), PhotoGridLayout::columnsFor(width, false));
        EXPECT_NEAR(layout.cellSide(), width / layout.columns() - 2, 1e-9);
        EXPECT_LE(layout.cellSide(), 180);
        if (width >= 1000) EXPECT_GE(layout.cellSide(), 150);
        if (width == 1920) EXPECT_EQ(layout.columns(), 11);
        if (width == 1200) EXPECT_EQ(layout.columns(), 7);
        int photosShown = 0;
        for (const auto& [path, cell] : browser->photosCollection()->visibleCells()) {
            auto* photo = static_cast<PhotoCell*>(cell);
            if (browser->getAssetForIndexPath(path.section, path.item).kind == PhotosViewController::GridItem::Photo) {
                ++photosShown;
                EXPECT_TRUE(photo->name().startsWith("p") && photo->name().endsWith(".jpg")) << photo->name().toStdString();
            }
        }
        if (width >= 1200) EXPECT_GE(photosShown, 20) << "a screen shows dozens of photos";

        tap(browser->mvTopBar()->leftButton());
        EXPECT_TRUE(browser->largeTiles());
        EXPECT_EQ(browser->gridLayout().columns(), PhotoGridLayout::columnsFor(width, true));
        EXPECT_LT(browser->gridLayout().columns(), layout.columns() + 1);
        EXPECT_LE(browser->gridLayout().cellSide(), 260);
        if (width >= 1000) EXPECT_GE(browser->gridLayout().cellSide(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 10000);
        screenshot(std::string("grid-") + w.name + "@" + scale + "-larger.png");
        tap(browser->mvTopBar()->leftButton());
        EXPECT_FALSE(browser->largeTiles());

        navigation->popToRootViewController(false);
        settle();
        library.reset();
    }
}

// The browser with all photos, with one album and with the picker open, in a maximised
// window, 1200 x 800, 600 x 1000 and the smallest, 300 x 480: the bar's buttons and title
// lie whole in the window, the picker's back button in the part the browser leaves free.
TEST_F(BrowserWindow, PicturesInDesktopWindows)
{
    writePhotos(120, {"", "Holiday", "Garden and Family"});
    openBrowser();
    const struct {
        const char* name;
        QSize size;
    } windows[] = {{"maximised", QSize()}, {"1200x800", QSize(1200, 800)}, {"600x1000", QSize(600, 1000)}, {"300x480", QSize(300, 480)}};
    const std::string scale = QString::number(gl->devicePixelRatioF()).toStdString();
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        resizeWindow(w.size);
        const std::string prefix = std::string("browser-") + w.name + "@" + scale + "-";
        const auto checkBar = [&] {
            MVTopBar* bar = browser->mvTopBar();
            for (kit::Button* button : {bar->leftButton(), bar->rightButton(), bar->helpButton()})
                expectInWindow(button, "a button of the bar");
            kit::Label* title = bar->titleLabel();
            // The title has the room between the buttons (the window less four buttons of
            // 44); only an album name wider than that (at 300 points) is elided.
            EXPECT_NEAR(title->size().width(), window->viewport()->width() - 4 * 44.0, 0.5);
            if (w.size.width() != 300 || title->text() == "Select photo")
                EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()), title->size().width())
                    << "the title shows whole";
        };

        QPointer<PhotoAlbumsViewController> picker = openPicker();
        expectInWindow(picker->closeBar()->leftButton(), "the picker's back button");
        EXPECT_LE(picker->closeBar()->leftButton()->sceneBoundingRect().right(), browser->view()->x());
        screenshot(prefix + "albums.png");
        const int album = int(picker->albumNames().indexOf("Garden and Family")) + 1;
        tap(picker->albumTable()->mapToScene(picker->albumTable()->frameForItem({0, album}).center()));
        ASSERT_TRUE(pickerClosed(picker));
        QTRY_COMPARE_WITH_TIMEOUT(browser->mvTopBar()->titleLabel()->text(), QString("Garden and Family"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 10000);
        checkBar();
        screenshot(prefix + "album.png");

        picker = openPicker();
        tap(picker->albumTable()->mapToScene(picker->albumTable()->frameForItem({0, 0}).center()));
        ASSERT_TRUE(pickerClosed(picker));
        QTRY_COMPARE_WITH_TIMEOUT(browser->mvTopBar()->titleLabel()->text(), QString("Select photo"), 5000);
        browser->photosCollection()->setContentOffset(0);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 10000);
        checkBar();
        EXPECT_TRUE(browser->photosCollection()->scrollBar()->isVisible());
        screenshot(prefix + "all-photos.png");
    }
}
