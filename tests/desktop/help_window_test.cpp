// The help in a desktop window: a card's video shows at its own aspect and at its own
// size (one video pixel to one screen pixel: sharp) in the card's band, centred, in a
// maximised window and in one of 1200 x 800. The screen and the video's frame go to
// test-output/desktop.
#include "desktop_window.h"

#include "EditorHelpCell.h"
#include "EditorHelpViewController.h"
#include "wait.h"

#include <QScreen>

namespace {

class HelpWindow : public DesktopWindow {
protected:
};

TEST_F(HelpWindow, TheVideoShowsAtItsOwnAspectAndSizeInTheBand)
{
    const struct {
        const char* name;
        QSize size;
    } windows[] = {{"maximised", QSize()}, {"1200x800", QSize(1200, 800)}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        resizeWindow(w.size);
        shell->presentHelpDialogWithType(4);
        settle();
        auto* help = qobject_cast<EditorHelpViewController*>(navigation->presentedViewController());
        ASSERT_NE(help, nullptr);
        ASSERT_EQ(help->cells().size(), 1u);
        EditorHelpCell* card = help->cells().front();
        QTRY_VERIFY_WITH_TIMEOUT(card->hasPlayer() && !card->videoPlayerLayer()->image().isNull(), 10000);
        run(800);
        screenshot(std::string("help_spotheal_") + w.name + ".png");

        const QImage videoFrame = card->videoPlayerLayer()->image();
        testing_support::saveQImagePng(videoFrame, "desktop", std::string("help_spotheal_video_frame_") + w.name + ".png");
        EXPECT_EQ(videoFrame.size(), QSize(652, 326)) << "landscape, as high as the band";
        // The band: the card's width and 326 points high, wider than the video.
        const QSizeF band = card->videoPlayerLayer()->size();
        EXPECT_DOUBLE_EQ(band.width(), card->size().width());
        EXPECT_DOUBLE_EQ(band.height(), EditorHelpCell::kHeight - EditorHelpCell::kBandHeight);
        EXPECT_GE(band.width(), videoFrame.width());
        // Shown at its own size and aspect, centred: nothing stretched, nothing cut.
        const QRectF shown = card->videoPlayerLayer()->contentRect();
        EXPECT_NEAR(shown.width(), videoFrame.width(), 0.5);
        EXPECT_NEAR(shown.height(), videoFrame.height(), 0.5);
        EXPECT_NEAR(shown.width() / shown.height(), double(videoFrame.width()) / videoFrame.height(), 1e-3);
        EXPECT_NEAR(shown.center().x(), band.width() / 2, 0.5);

        key(Qt::Key_Escape);
        settle();
        ASSERT_EQ(navigation->presentedViewController(), nullptr);
    }
}

} // namespace
