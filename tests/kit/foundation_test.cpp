/*
 * Exercises the kit foundation layer one piece at a time: tag search in a view tree, the settings
 * file behind UserDefaults (persistence, adopting an earlier file, byte-for-byte agreement with
 * QSettings, refusing to follow a link), bundled pictures, strings and fonts, the display link and
 * lifecycle notifications, main window sizing, placement, title and close question, and how views
 * decide what they cover and paint. Files go into QTemporaryDir folders, removed when each test
 * ends, so no test sees another's settings. Timing-dependent checks poll the event loop with a
 * timeout rather than waiting a fixed time.
 */
#include "NotificationCenter.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/DisplayLink.h"
#include "kit/ImageView.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"
#include "kit/View.h"
#include "kit/ViewTags.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QPainterPath>
#include <functional>

#include <sys/stat.h>

// The tree is root → a → a1 and root → b; the search checks the root itself first, then runs
// through each child's whole subtree before the next sibling, so a1 under a is found before b.
TEST(ViewTags, SearchIsDepthFirstFromTheRootIncluded)
{
    kit::View root;
    auto* a = new kit::View(&root);
    auto* a1 = new kit::View(a);
    auto* b = new kit::View(&root);
    kit::setTag(&root, 7);
    kit::setTag(a1, 5050);
    kit::setTag(b, 5050);
    EXPECT_EQ(kit::viewWithTag(&root, 7), &root);
    EXPECT_EQ(kit::viewWithTag(&root, 5050), a1);   // deeper in the first branch wins
    EXPECT_EQ(kit::viewWithTag(b, 5050), b);
    EXPECT_EQ(kit::viewWithTag(&root, 1000), nullptr);
    // A view never given a tag reads as 0.
    EXPECT_EQ(kit::tag(a), 0);
    // Setting a1 back to 0 takes it out of the search for 5050, so the next match in order, b, is
    // returned.
    kit::setTag(a1, 0);
    EXPECT_EQ(kit::viewWithTag(&root, 5050), b);
}

TEST(UserDefaults, MissingKeysReadAsNoAndZeroAndValuesSurviveReopening)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("d.ini");
    {
        kit::UserDefaults defaults(file);
        EXPECT_FALSE(defaults.boolForKey("mvHideDemoPhotos"));
        EXPECT_EQ(defaults.integerForKey("KSRateThisAppSavesKey"), 0);
        defaults.setBool("mvNavigationPhotosInit", true);
        // A negative value checks that integers come back signed.
        defaults.setInteger("KSRateThisAppSavesKey", -10);
        EXPECT_TRUE(defaults.synchronize());
    }
    kit::UserDefaults reopened(file);
    EXPECT_TRUE(reopened.boolForKey("mvNavigationPhotosInit"));
    EXPECT_EQ(reopened.integerForKey("KSRateThisAppSavesKey"), -10);
}

TEST(UserDefaults, TheEarlierVersionsDefaultsAreAdoptedOnce)
{
    QTemporaryDir dir;
    // The two paths differ only in the letter case of folder and file name.
    const QString earlier = dir.filePath("config/Lumetta/Lumetta.conf");
    const QString current = dir.filePath("config/lumetta/lumetta.conf");
    // With no earlier file there is nothing to adopt, and false is returned.
    EXPECT_FALSE(kit::UserDefaults::adoptEarlierFile(earlier, current));   // nothing earlier
    {
        QDir().mkpath(QFileInfo(earlier).path());
        kit::UserDefaults before(earlier);
        before.setBool("mvNavigationPhotosInit", true);
        before.setObject("photoLibraryFolder", "/home/u/Portraits");
        ASSERT_TRUE(before.synchronize());
    }
    EXPECT_TRUE(kit::UserDefaults::adoptEarlierFile(earlier, current));
    {
        kit::UserDefaults adopted(current);
        EXPECT_TRUE(adopted.boolForKey("mvNavigationPhotosInit"));
        EXPECT_EQ(adopted.objectForKey("photoLibraryFolder").toString(), "/home/u/Portraits");
        adopted.setBool("mvHideDemoPhotos", true);
        ASSERT_TRUE(adopted.synchronize());
    }
    // Once there are current defaults, the earlier ones never replace them.
    EXPECT_FALSE(kit::UserDefaults::adoptEarlierFile(earlier, current));
    kit::UserDefaults kept(current);
    EXPECT_TRUE(kept.boolForKey("mvHideDemoPhotos"));
    // The earlier file is left where it was, not moved.
    EXPECT_TRUE(QFileInfo::exists(earlier));
}

// The settings file is written as QSettings (the reader of every version) writes it, byte
// for byte, and reads back to the same values.
TEST(UserDefaults, TheSettingsFileReadsBackAsQSettingsWouldHaveWrittenIt)
{
    QVariantMap nested{{"Clean", 0.25}, {"Smooth", 40}};
    const QByteArray binary("\0\x01\x7f\x80\xff" "9a\\\"x", 10);   // what a hex escape must not swallow too
    // The values cover what an INI writer must escape or encode: non-ASCII and four-byte
    // characters, separators and quotes, outer spaces, a string that looks like @ByteArray(,
    // control characters with a NUL, raw bytes, a map, lists, an invalid QVariant, a key with a
    // space and a percent sign, and keys with slashes that fall into groups, one of them General.
    const QVariantMap values{
        {"mvHideDemoPhotos", true},
        {"KSRateThisAppSavesKey", qint64(-10)},
        {"ratio", 0.1},
        {"photoLibraryFolder", "/home/u/My Portraits; 2026, \"best\" = Ümlaut \u00e9 \U0001F600"},
        {"spaced", " leading and trailing "},
        {"at", "@ByteArray(not bytes)"},
        {"control", QString::fromUtf8("tab\tnew\nline\0" "x", 14)},
        {"geometry", binary},
        {"brushSizes", nested},
        {"names", QStringList{"a", "b,c"}},
        {"one", QVariantList{7}},
        {"nothing", QVariant()},
        {"key with space%", "k"},
        {"General/inGroup", "g"},
        {"group/sub/key", "s"},
    };
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours/lumetta.conf");
    const QString theirs = dir.filePath("theirs.conf");
    {
        kit::UserDefaults defaults(ours);
        for (auto it = values.cbegin(); it != values.cend(); ++it) defaults.setObject(it.key(), it.value());
        ASSERT_TRUE(defaults.synchronize());
        // This QSettings is destroyed at the closing brace, which writes theirs.conf before the
        // two files are compared.
        QSettings settings(theirs, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) settings.setValue(it.key(), it.value());
    }
    // An unreadable file reads as an empty array.
    auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes(ours), bytes(theirs));
    const QSettings read(ours, QSettings::IniFormat);
    const QSettings oracle(theirs, QSettings::IniFormat);
    EXPECT_EQ(read.status(), QSettings::NoError);
    EXPECT_EQ(read.allKeys(), oracle.allKeys());
    // The key is printed with a failure, so a mismatch names the entry.
    for (const QString& key : oracle.allKeys()) EXPECT_EQ(read.value(key), oracle.value(key)) << key.toStdString();
    EXPECT_EQ(read.value("geometry").toByteArray(), binary);
    EXPECT_EQ(read.value("brushSizes").toMap(), nested);
    // And the defaults read their own file back.
    kit::UserDefaults reopened(ours);
    EXPECT_EQ(reopened.objectForKey("photoLibraryFolder"), values["photoLibraryFolder"]);
    EXPECT_EQ(reopened.objectForKey("geometry").toByteArray(), binary);
    EXPECT_EQ(reopened.integerForKey("KSRateThisAppSavesKey"), -10);
}

// A link at the settings file's name (planted, or left from an earlier setup) is neither read
// nor written through: the change goes into a private file of the program's own in its place.
TEST(UserDefaults, ALinkAtTheSettingsFileIsReplacedAndWhatItPointsToIsLeftAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("elsewhere/victim.conf");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("config/lumetta")));
    const QByteArray before = "[General]\nmvHideDemoPhotos=true\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // The target is set to 0644 here so the check after the run can show its mode was not changed.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString path = dir.filePath("config/lumetta/lumetta.conf");
    // On Unix QFile::link makes a symbolic link, so the settings path names the target file.
    ASSERT_TRUE(QFile::link(target, path));
    {
        kit::UserDefaults defaults(path);
        // The target holds mvHideDemoPhotos=true, so reading false shows its contents were not
        // used.
        EXPECT_FALSE(defaults.boolForKey("mvHideDemoPhotos"));   // not read through the link
        defaults.setBool("mvNavigationPhotosInit", true);
    }   // the program quits: what changed is stored
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    struct stat st {};
    // lstat does not follow links, so each call reports on the path as it stands.
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    // The link has been replaced by a regular file readable and writable by its owner only.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    kit::UserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolForKey("mvNavigationPhotosInit"));
    EXPECT_FALSE(reopened.boolForKey("mvHideDemoPhotos"));
}

TEST(Assets, PicturesComeAtTheScreensScaleAndStringsFallBackToTheirKey)
{
    const QImage one = kit::Assets::image("ic_g_tap", 1.0);
    const QImage two = kit::Assets::image("ic_g_tap", 2.0);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(one.devicePixelRatio(), 1.0);
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    // At scale 2.0 the picture has twice the pixels in each direction, and the pixel ratio keeps
    // its drawn size the same.
    EXPECT_EQ(two.size(), one.size() * 2);
    // An unknown name gives a null image rather than a failure.
    EXPECT_TRUE(kit::Assets::image("no_such_picture", 2.0).isNull());

    // Untranslated text comes back unchanged, as its own key.
    EXPECT_EQ(kit::localized("Show me how"), "Show me how");
    EXPECT_EQ(kit::localized("A text nobody translated"), "A text nobody translated");
    EXPECT_TRUE(kit::Assets::loadFonts());
    // Once the bundled fonts are loaded, the file-style name NotoSans-Bold resolves to the Noto
    // Sans family.
    EXPECT_EQ(QFontInfo(kit::Assets::font("NotoSans-Bold", 13)).family(), "Noto Sans");
}

TEST(DisplayLink, TicksWithRisingTimestampsAndPausesWhileMinimised)
{
    QWidget window;
    std::vector<double> stamps;
    // The callback's second argument is not used here; only the timestamps are checked.
    kit::DisplayLink link(&window, [&](double t, double) { stamps.push_back(t); });
    link.start();
    // QTRY_VERIFY_WITH_TIMEOUT keeps running the event loop until three ticks arrive or 2000 ms
    // pass.
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() >= 3, 2000);
    EXPECT_LT(stamps[0], stamps[1]);
    EXPECT_LT(stamps[1], stamps[2]);

    window.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(link.isPaused(), 2000);
    // After the link reports paused, 60 ms of waiting must add no ticks.
    const size_t frozen = stamps.size();
    QTest::qWait(60);
    EXPECT_EQ(stamps.size(), frozen);
    link.stop();
}

TEST(AppLifecycle, MinimisingTheWindowPostsDidEnterBackgroundOnce)
{
    QWidget window;
    window.show();
    int posted = 0;
    kit::ScopedObserver observer(kit::NotificationCenter::defaultCenter(), kit::kDidEnterBackgroundNotification,
                                 nullptr, [&](const kit::Notification&) { ++posted; });
    // The lifecycle is created after the observer, so the observer is in place before the window
    // is minimised.
    kit::AppLifecycle lifecycle(&window);
    window.showMinimized();
    QTRY_COMPARE_WITH_TIMEOUT(posted, 1, 2000);
    // Setting the minimised state again on a window that is already minimised must not post a
    // second notification; the 20 ms wait lets any queued event arrive first.
    window.setWindowState(Qt::WindowMinimized);
    QTest::qWait(20);
    EXPECT_EQ(posted, 1);
}

TEST(MainWindow, FirstStartFillsFourFifthsOfTheDesktopAndIsLandscapeOnALandscapeScreen)
{
    struct Case {
        QRect available;
        QSize expected;
    };
    // Four fifths of each side: 1920 x 1040 gives 1536 x 832; 1280 x 773 gives 1024 x 618, and the
    // width is raised to 1100 since that fits; 1024 x 600 gives 819 x 480, and the width, 1100 not
    // fitting, takes the screen's 1024; 1080 x 1880 gives 864 x 1504.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(1536, 832)},   // a full-HD desktop with a panel
        {QRect(0, 27, 1280, 773), QSize(1100, 618)},   // at least 1100 wide when it fits
        {QRect(0, 0, 1024, 600), QSize(1024, 480)},    // a small screen: its width, the minimum height
        {QRect(0, 0, 1080, 1880), QSize(864, 1504)},   // a portrait screen stays portrait
    };
    for (const Case& c : cases) {
        const QSize size = kit::MainWindow::preferredSize(c.available);
        EXPECT_EQ(size, c.expected) << c.available.width() << "x" << c.available.height();
        EXPECT_LE(size.width(), c.available.width());
        EXPECT_LE(size.height(), c.available.height());
        // Each result keeps the screen's orientation, landscape or portrait.
        EXPECT_EQ(size.width() > size.height(), c.available.width() > c.available.height());
    }
}

TEST(MainWindow, RemembersItsSizePlaceAndMaximisedStateInTheDefaults)
{
    QTemporaryDir dir;
    // One defaults object serves all three windows, so each window reads what the one before it
    // stored.
    kit::UserDefaults defaults(dir.filePath("d.ini"));
    {
        kit::MainWindow window(false);
        // Nothing is stored yet, so the window takes the size computed for its screen's available
        // area.
        window.rememberPlacement(&defaults);
        const QRect available = window.screen()->availableGeometry();
        EXPECT_EQ(window.size(), kit::MainWindow::preferredSize(available));   // nothing kept yet
        window.resize(900, 640);
        window.move(60, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Closing stores the size, place and state that the next window reads back.
        window.close();
    }
    {
        kit::MainWindow window(false);
        window.rememberPlacement(&defaults);
        EXPECT_EQ(window.size(), QSize(900, 640));
        EXPECT_FALSE(window.isMaximized());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The maximised state is what the third window must come back with.
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.close();
    }
    kit::MainWindow window(false);
    window.rememberPlacement(&defaults);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

TEST(MainWindow, TitleNamesThePhotoBeingEdited)
{
    kit::MainWindow window(false);
    EXPECT_EQ(window.windowTitle(), "Lumetta");
    window.setDocumentName("portrait.jpg");
    // A document name goes in front of the program name, joined by an em dash; an empty name goes
    // back to the plain title.
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("portrait.jpg \u2014 Lumetta"));
    kit::View item;
    // A view that was never placed in a window has no containing MainWindow.
    EXPECT_EQ(kit::MainWindow::containing(&item), nullptr);
    window.setDocumentName(QString());
    EXPECT_EQ(window.windowTitle(), "Lumetta");
}

namespace {
// A view that paints every one of its pixels opaque.
class OpaqueView : public kit::View {
public:
    using kit::View::View;
    // The opaque area is the whole bounds rectangle, which is what the coverage check compares
    // against the root.
    QPainterPath opaqueArea() const override
    {
        QPainterPath area;
        area.addRect(bounds());
        return area;
    }
};
} // namespace

TEST(View, TheBackgroundIsLeftOutOnlyWhereAnOpaqueViewInsideCoversItWhole)
{
    struct Case {
        const char* name;
        std::function<void(kit::View* middle, OpaqueView* cover)> arrange;
        bool covered;
    };
    const Case cases[] = {
        {"an opaque view as large as the parent, one level down", [](kit::View*, OpaqueView*) {}, true},
        {"moved by a pixel", [](kit::View*, OpaqueView* cover) { cover->setPos(1, 0); }, false},
        {"smaller by half a point", [](kit::View*, OpaqueView* cover) { cover->setSize(QSizeF(199.5, 100)); }, false},
        {"scaled down", [](kit::View*, OpaqueView* cover) { kit::setCenteredScale(cover, 0.9); }, false},
        {"larger than the parent", [](kit::View*, OpaqueView* cover) { cover->setFrame(QRectF(-5, -5, 210, 110)); }, true},
        {"hidden", [](kit::View*, OpaqueView* cover) { cover->setVisible(false); }, false},
        {"half transparent", [](kit::View*, OpaqueView* cover) { cover->setOpacity(0.5); }, false},
        {"inside a fading view", [](kit::View* middle, OpaqueView*) { middle->setOpacity(0.99); }, false},
        {"clipped by a smaller view between",
         [](kit::View* middle, OpaqueView*) {
             middle->setSize(QSizeF(150, 100));
             middle->setClipsToBounds(true);
         },
         false},
        {"stacked behind its parent",
         [](kit::View*, OpaqueView* cover) { cover->setFlag(QGraphicsItem::ItemStacksBehindParent); }, false},
    };
    // Each case builds a fresh tree: a 200 x 100 root with a background, a middle view of the same
    // size and an opaque cover of the same size, then changes one thing. Coverage needs the cover
    // to be visible, fully opaque with no fading view in between, not clipped, not stacked behind,
    // and to contain the root's whole rectangle; larger still counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::View root;
        root.setSize(QSizeF(200, 100));
        root.setBackgroundColor(Qt::darkGray);
        auto* middle = new kit::View(&root);
        middle->setSize(root.size());
        auto* cover = new OpaqueView(middle);
        cover->setSize(root.size());
        c.arrange(middle, cover);
        EXPECT_EQ(root.isCoveredByOpaqueDescendant(), c.covered);
    }
}

TEST(ImageView, AFadingViewShowsItsPictureOverWhatIsBelowNeverItsBackground)
{
    // A red picture of 2 : 1 in a square view with a green background, at half opacity over
    // white: as a view fades whole, an opaque picture shows red over white wherever it is,
    // and the green only where the picture leaves the view uncovered. A translucent picture
    // lets its background through. Levels within 3.
    const QColor redOverWhite(255, 128, 128), greenOverWhite(128, 255, 128);
    struct Case {
        const char* name;
        kit::ImageView::ContentMode mode;
        QImage::Format format;
        int alpha;
        QColor middle, corner;   // at (50, 50) and (2, 2)
    };
    // In the 100 x 100 view a 200 x 100 picture fills the whole view under aspect fill, but under
    // aspect fit shrinks to 100 x 50 centred from y 25 to 75, so the corner at (2, 2) shows green
    // and the middle red.
    const Case cases[] = {
        {"aspect fill", kit::ImageView::ContentMode::AspectFill, QImage::Format_RGB32, 255, redOverWhite, redOverWhite},
        {"scale to fill, alpha all opaque", kit::ImageView::ContentMode::ScaleToFill, QImage::Format_ARGB32, 255,
         redOverWhite, redOverWhite},
        {"aspect fit", kit::ImageView::ContentMode::AspectFit, QImage::Format_RGB32, 255, redOverWhite, greenOverWhite},
        {"translucent picture", kit::ImageView::ContentMode::AspectFill, QImage::Format_ARGB32, 128,
         QColor(159, 191, 96), QColor(159, 191, 96)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene;
        auto* below = new kit::View;
        below->setSize(QSizeF(100, 100));
        below->setBackgroundColor(Qt::white);
        scene.addItem(below);
        auto* view = new kit::ImageView(below);
        view->setSize(QSizeF(100, 100));
        view->setBackgroundColor(Qt::green);
        view->setContentMode(c.mode);
        QImage picture(200, 100, c.format);
        picture.fill(QColor(255, 0, 0, c.alpha));
        view->setImage(picture);
        view->setOpacity(0.5);
        // The target starts black; the white view below covers the whole rendered area, so no
        // black should show.
        QImage shown(100, 100, QImage::Format_RGB32);
        shown.fill(Qt::black);
        QPainter painter(&shown);
        scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100));
        painter.end();
        for (const auto& [at, expected] : {std::pair{QPoint(50, 50), c.middle}, std::pair{QPoint(2, 2), c.corner}}) {
            const QColor got = shown.pixelColor(at);
            EXPECT_NEAR(got.red(), expected.red(), 3) << at.x() << "," << at.y();
            EXPECT_NEAR(got.green(), expected.green(), 3) << at.x() << "," << at.y();
            EXPECT_NEAR(got.blue(), expected.blue(), 3) << at.x() << "," << at.y();
        }
    }
}

// The window asks before it closes (the close button, Ctrl+Q): a "no" keeps it open, and the
// one who asked closes it later.
TEST(MainWindowClose, TheCloseQuestionCanKeepTheWindowOpen)
{
    kit::MainWindow window(false);
    int asked = 0;
    bool mayClose = false;
    window.setCloseQuestion([&] {
        ++asked;
        return mayClose;
    });
    window.show();
    // When the question answers no, close() returns false and the window stays visible.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());
    mayClose = true;
    // Each attempt asks again: the second close asks a second time, gets yes and hides the window.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window.isVisible());
}
