// Words for a mouse: the hints that name a gesture name the mouse's way instead. The brush
// size hint after the first stroke and the square crop's hint, on the real window; their
// pictures go to test-output/desktop.
#include "desktop_window.h"

#include "EditorViewController.h"
#include "KSHelpCurtain.h"
#include "PreviewInstagramViewController.h"

#include "../preview/recording_share.h"

namespace {

class Words : public DesktopWindow {
protected:
    KSHelpCurtain* curtainSaying(const QString& text)
    {
        return waitForItem<KSHelpCurtain>(
            [&](KSHelpCurtain* curtain) { return !curtain->isHiding() && curtain->textView()->text() == text; });
    }

    static bool namesATouchGesture(const QString& text)
    {
        return text.contains("pinch", Qt::CaseInsensitive) || text.contains("double tap", Qt::CaseInsensitive);
    }

    RecordingShareService share;
};

TEST_F(Words, TheBrushSizeHintNamesTheKeysCtrlAndTheWheel)
{
    openEditor();
    chooseTool("Clean");
    strokeCheek();

    KSHelpCurtain* hint = curtainSaying("[ and ] change the brush size, Ctrl + wheel zooms in");
    ASSERT_NE(hint, nullptr) << "the first stroke brings the brush size hint";
    EXPECT_FALSE(namesATouchGesture(hint->textView()->text()));
    screenshot("words_zoom_hint.png");
}

TEST_F(Words, TheSquareCropHintNamesTheMousesWays)
{
    QImage photo(600, 800, QImage::Format_RGB32);
    photo.fill(QColor(180, 140, 120));
    auto* crop = new PreviewInstagramViewController(share);
    crop->setImageToCrop(photo);
    crop->setImageToCropThumb(photo.scaled(150, 200));
    navigation->pushViewController(crop, false);
    settle();

    KSHelpCurtain* hint = curtainSaying("Adjust with double-click, Ctrl + wheel and drag. Switch backgrounds from top right.");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(namesATouchGesture(hint->textView()->text()));
    screenshot("words_square_crop_hint.png");
}

} // namespace
