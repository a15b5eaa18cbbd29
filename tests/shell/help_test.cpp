// The help screen: the filter, the videos that play (silently, looping) only on the cards
// on screen once the list has settled, a card without its video, and the stills. The
// screen with a video playing and every tutorial's still go to test-output/shell/.
#include "EditorHelpViewController.h"
#include "HelpTransition.h"
#include "MVNavigationViewController.h"
#include "SettingsLinks.h"
#include "SettingsViewController.h"
#include "ShellScreens.h"
#include "shell_window.h"

#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"

#include "qimage_png.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

const char* const kKeys[] = {"clean",   "smooth", "clarity",  "spotheal", "clone",   "softclone", "teeth",
                             "redness", "defocus", "move",    "spotmove", "resize",  "restore",   "lipcolor",
                             "eyeshadow", "glitter", "skintone", "lighten", "darken", "saturate", "decolor"};

// One wheel step over the window.
void wheel(QWidget* viewport, QPoint at, int delta)
{
    // The pixel delta is left empty and the angle delta is vertical only, so the view scrolls by
    // angle. With Qt's 120 per notch, -240 is two notches downward.
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent synchronously, so the scroll has already begun when the caller's next line runs.
    QCoreApplication::sendEvent(viewport, &event);
}

struct HelpFixture : ::testing::Test {
    std::unique_ptr<kit::MainWindow> window;
    MVNavigationViewController* navigation = nullptr;

    // Marks the start as not the first, so the start rule leaves the plain root on top instead of
    // pushing the editor.
    void SetUp() override { kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true); }
    void TearDown() override
    {
        // The window goes before the bundle folder is cleared. Clearing it undoes the temporary
        // bundle that one test sets, so later tests find the real assets.
        window.reset();
        kit::Assets::setBundleDir(QString());
    }

    // The help screen presented (and settled) over a plain root screen.
    EditorHelpViewController* openHelp(unsigned type, bool gl = false)
    {
        // With gl set, the window gets an OpenGL viewport, which the video test and the GL
        // screenshot path need.
        navigation = openShellWindow(window, gl);
        navigation->presentHelpDialogWithType(type);
        auto* help = qobject_cast<EditorHelpViewController*>(navigation->presentedViewController());
        EXPECT_NE(help, nullptr);
        QElapsedTimer clock;
        clock.start();
        while (navigation->isTransitioning() && clock.elapsed() < 3000) QTest::qWait(10);
        EXPECT_FALSE(navigation->isTransitioning());
        QTest::qWait(600);   // the content's own slide-in
        return help;
    }

    void screenshot(const std::string& name)
    {
        // A GL viewport is read from its framebuffer; any other viewport is rendered through the
        // window's grab.
        auto* gl = qobject_cast<QOpenGLWidget*>(window->viewport());
        testing_support::saveQImagePng(gl ? gl->grabFramebuffer() : window->grab().toImage(), "shell", name);
    }
};

} // namespace

TEST_F(HelpFixture, FilterShowsOneCentredCardOrAllTwentyOne)
{
    struct Case {
        unsigned type;
        int cards;
        const char* first;
    };
    // Types 4 and 103 select a single tutorial. Types 0, 16 and 999 select none of them, so all 21
    // cards show, starting with Clean.
    const Case cases[] = {{4, 1, "Spot heal"}, {0, 21, "Clean"}, {16, 21, "Clean"}, {999, 21, "Clean"}, {103, 1, "Glitter"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EditorHelpViewController* help = openHelp(c.type);
        ASSERT_NE(help, nullptr);
        ASSERT_EQ(help->cells().size(), size_t(c.cards));
        EXPECT_EQ(help->helpObjectArray().first().helpTitle(), c.first);
        EXPECT_EQ(help->cells().front()->descriptionTitle()->text(), c.first);
        ASSERT_NE(help->moreCell(), nullptr);
        EXPECT_EQ(help->moreCell()->moreButton()->title(), "Watch more videos on Vimeo");
        // The button opens the settings' video channel, the way the settings open links.
        std::vector<QUrl> opened;
        // The opener is a static hook. It is cleared right after the tap so that neither later
        // cases nor later tests write into this case's `opened` vector once it is gone.
        SettingsViewController::setUrlOpener([&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        help->moreCell()->moreButtonTap();
        SettingsViewController::setUrlOpener({});
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(SettingsLinks::current().vimeoChannel)});
        if (c.cards == 1) {
            // Near the vertical centre: the inset is half the screen less 263 points.
            const double inset = std::round(kit::Screen::height() / 2 - 50 - 213);
            EXPECT_DOUBLE_EQ(help->helpCollection()->topInset(), inset);
            const QRectF card = help->cells().front()->sceneBoundingRect();
            EXPECT_NEAR(card.center().y(), kit::Screen::height() / 2, 60);
        }
        // The done button sits 49 points above the bottom edge of the screen.
        EXPECT_DOUBLE_EQ(help->doneButton()->y(), kit::Screen::height() - 49);
        // Closes this case's window before the next case's openHelp builds a new one.
        window.reset();
    }
}

TEST_F(HelpFixture, AVideoPlaysSilentlyAndLoopsBackToTheStart)
{
    // Video playback needs a real display, so the test does not run on the offscreen platform.
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
    EditorHelpViewController* help = openHelp(4, true);
    ASSERT_NE(help, nullptr);
    EditorHelpCell* card = help->cells().front();
    ASSERT_TRUE(card->hasPlayer());
    QMediaPlayer* player = card->player()->player();
    ASSERT_NE(player, nullptr);
    // QTRY polls for up to 10 seconds while the player starts.
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 10000);
    // A player with no audio output attached makes no sound at all.
    EXPECT_EQ(player->audioOutput(), nullptr);   // no sound at all
    EXPECT_GT(player->duration(), 1000);
    // Waits until playback is past 600 ms, so that the screenshot shows a frame from inside the
    // video.
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 600, 5000);
    screenshot("help_screen_playing.png");

    // Past the end it starts again at once.
    qint64 highest = 0;
    bool looped = false;
    QElapsedTimer clock;
    clock.start();
    // The loop is detected once the highest position seen lies within the last 800 ms and the
    // current position is under 500 ms. For a 3000 ms video, reaching 2400 and then reading 120
    // counts as a loop.
    while (clock.elapsed() < 10000 && !looped) {
        const qint64 position = player->position();
        if (position > highest) highest = position;
        if (highest > player->duration() - 800 && position < 500) looped = true;
        QTest::qWait(20);
    }
    EXPECT_TRUE(looped) << "highest position " << highest << " of " << player->duration();
    // After wrapping around, the player must be in the playing state again within 2 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 2000);

    // Closing: the button is disabled at once and the screen goes.
    help->onDoneButtonTap();
    // Checked before the event loop runs again, so the button must be disabled synchronously by
    // the tap.
    EXPECT_FALSE(help->doneButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedViewController() == nullptr, 3000);
}

TEST_F(HelpFixture, OnlyVisibleSettledCardsPlay)
{
    EditorHelpViewController* help = openHelp(0);
    ASSERT_NE(help, nullptr);
    const std::vector<EditorHelpCell*> first = help->visibleCells();
    ASSERT_FALSE(first.empty());
    // At the top of the list fewer than four cards fit on the screen, so the check below also
    // shows that the off-screen cards have no player.
    ASSERT_LT(first.size(), 4u);
    for (EditorHelpCell* cell : help->cells()) {
        const bool visible = std::find(first.begin(), first.end(), cell) != first.end();
        // A card has a player exactly when it was visible at the start.
        EXPECT_EQ(cell->hasPlayer(), visible);
    }
    JustPlayer* playing = first.front()->player();

    // Wheel down far: nothing new starts until the list settles.
    const QPoint centre = window->viewport()->rect().center();
    // Twelve wheel steps are sent back to back, with no event-loop pass in between.
    for (int i = 0; i < 12; ++i)
        wheel(window->viewport(), centre, -240);
    // Straight after the wheel the list is still moving, and a newly visible card must not have
    // its player yet.
    EXPECT_TRUE(help->helpCollection()->isScrolling());
    const std::vector<EditorHelpCell*> now = help->visibleCells();
    ASSERT_FALSE(now.empty());
    EXPECT_NE(now.front(), first.front());
    EXPECT_FALSE(now.back()->hasPlayer());
    // Once the list settles, which is allowed 2 seconds, every card on the screen has a player.
    QTRY_VERIFY_WITH_TIMEOUT(!help->helpCollection()->isScrolling(), 2000);
    for (EditorHelpCell* cell : help->visibleCells()) EXPECT_TRUE(cell->hasPlayer());

    // Asked again for the video it plays, a card keeps its player.
    help->helpCollection()->setContentOffset(0);
    help->loadVideos();
    EXPECT_EQ(first.front()->player(), playing);
}

TEST_F(HelpFixture, ACardWithoutItsVideoShowsItsStillAndPlaysNothing)
{
    // The temporary bundle holds only the spotheal still and no video, so the card's video path is
    // empty.
    QTemporaryDir bundle;
    QDir().mkpath(bundle.filePath("assets/videos"));
    // Resolved before the bundle folder changes, so the still is copied from the real assets.
    const QString still = kit::Assets::path("assets/videos/tutvid_spotheal.png");
    ASSERT_TRUE(QFile::exists(still));
    ASSERT_TRUE(QFile::copy(still, bundle.filePath("assets/videos/tutvid_spotheal.png")));
    kit::Assets::setBundleDir(bundle.path());

    EditorHelpViewController* help = openHelp(4);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->helpObjectArray().first().helpVideoPath().isEmpty());
    EditorHelpCell* card = help->cells().front();
    // The still loads asynchronously, and the test waits up to 3 seconds for it.
    QTRY_VERIFY_WITH_TIMEOUT(!card->thumb().isNull(), 3000);
    help->loadVideos();
    EXPECT_FALSE(card->hasPlayer());
}

TEST_F(HelpFixture, AStillThatArrivesAfterTheCardWasReusedIsDropped)
{
    // A standalone cell is configured twice in a row. Only the second still may arrive, with one
    // thumbLoaded signal and a configuration count of 2.
    EditorHelpCell cell;
    cell.setSize(QSizeF(345, EditorHelpCell::kHeight));
    const QString a = kit::Assets::path("assets/videos/tutvid_clean.png");
    const QString b = kit::Assets::path("assets/videos/tutvid_teeth.png");
    cell.configure("Clean", "first", QImage(), a);
    cell.configure("Teeth", "second", QImage(), b);
    QSignalSpy loaded(&cell, &EditorHelpCell::thumbLoaded);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 3000);
    // Leaves 100 ms for the first still's late load to arrive; it must be dropped and not emitted.
    QTest::qWait(100);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(cell.thumb(), QImage(b));
    EXPECT_EQ(cell.configuration(), 2);
}

TEST(HelpVideos, EveryToolHasAShortVideoAndAStill)
{
    const std::string dir = testing_support::outputDir("shell/videos");
    for (const char* key : kKeys) {
        SCOPED_TRACE(key);
        const QString video = kit::Assets::path(QString("assets/videos/tutvid_%1.mp4").arg(key));
        const QString still = kit::Assets::path(QString("assets/videos/tutvid_%1.png").arg(key));
        ASSERT_TRUE(QFile::exists(video));
        // More than 1000 bytes, so the video file is not a near-empty placeholder.
        EXPECT_GT(QFileInfo(video).size(), 1000);
        const QImage image(still);
        ASSERT_FALSE(image.isNull());
        // Landscape, the video's own frame: twice as wide as the card's 326-point band is high.
        EXPECT_EQ(image.size(), QSize(652, 326));
        // The old copy is removed first, because QFile::copy does not overwrite an existing file.
        QFile::remove(QString::fromStdString(dir) + QString("/tutvid_%1.png").arg(key));
        EXPECT_TRUE(QFile::copy(still, QString::fromStdString(dir) + QString("/tutvid_%1.png").arg(key)));
        // Also needs the tool's help icon at scale 2.
        EXPECT_FALSE(kit::Assets::image(QString("help_%1").arg(key), 2).isNull());
    }
}
