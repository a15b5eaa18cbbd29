// The preview screen and the square crop on screen: layout and style, saving from the
// preview, "Open in" through the share service, the hand-off to Instagram with its
// failures shown, the backgrounds, and the push and pop transition. Pictures:
// test-output/export/preview-scene.png and square-*.png.
#include "preview_support.h"

#include "CropGestureView.h"
#include "PreviewInstagramViewController.h"
#include "PreviewTransition.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "MVTopBar.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/FileProblem.h"
#include "kit/TextView.h"
#include "HandOff.h"


#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QFontMetricsF>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

// Fixture for the preview screen and the square crop, on top of PreviewTest's navigation, share
// stub and scene. It keeps the editor under the preview so tests can swap its album saver.
class PreviewScreen : public PreviewTest {
protected:
    // An editor with a photo and the preview pushed over it by the save button.
    PreviewViewController* openPreview(QSize photo = QSize(60, 80))
    {
        // The default 60 x 80 is portrait, so fit and fill differ: the fit scale relative to fill
        // is 60 / 80 = 0.75, the value the square-crop tests expect.
        return openPreviewOf(quadrantPhoto(photo.width(), photo.height()));
    }
    PreviewViewController* openPreviewOf(const QImage& photo)
    {
        // The editor becomes the screen the preview is pushed over; tests that read `editor` rely
        // on this assignment.
        editor = openEditor(photo);
        // The top bar's right button acts as the editor's save button, and tapping it pushes the
        // preview.
        editor->onSaveButtonTap(editor->mvTopBar()->rightButton());
        // The top controller is read right after the tap, before the transition ends, so the push
        // must already have put the preview on top. A failed cast returns nullptr, which callers
        // assert on.
        auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
        // The wait lets frames settle before tests measure them or tap buttons.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
        return preview;
    }

    PreviewInstagramViewController* openSquareCrop(PreviewViewController* preview)
    {
        // The square crop is pushed from the preview, as by its "Share to Instagram" button.
        preview->onInstagramTap();
        auto* crop = qobject_cast<PreviewInstagramViewController*>(navigation->topViewController());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
        return crop;
    }

    // Null until openPreviewOf runs. Tests that build a preview with no editor below never set it.
    EditorViewController* editor = nullptr;
};

TEST_F(PreviewScreen, FourStyledButtonsUnderTheFittedPicture)
{
    PreviewViewController* preview = openPreviewOf(portraitPhoto());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->mvTopBar()->titleLabel()->text(), "Preview");
    EXPECT_EQ(preview->view()->backgroundColor(), QColor(28, 29, 34));
    // With the 375 x 667 window these numbers imply, the picture spans the full width under a
    // 44-high bar. The bottom 240 is left for the buttons: 667 - 240 = 427 high.
    EXPECT_EQ(preview->previewView()->frame(), QRectF(0, 44, 375, 667 - 240));
    const std::pair<kit::Button*, const char*> buttons[] = {{preview->openButton(), "Open in"},
                                                            {preview->saveButton(), "Save to Photoroll"},
                                                            {preview->exportButton(), "Export to Photoshop"},
                                                            {preview->instagramButton(), "Share to Instagram"}};
    // Starting from the picture's bottom, each button must lie strictly below the one before it,
    // in the order listed, and end inside the window.
    double lastTop = preview->previewView()->frame().bottom();
    for (const auto& [button, title] : buttons) {
        EXPECT_EQ(button->title(), title);
        EXPECT_EQ(button->backgroundColor(), QColor(39, 42, 49));
        EXPECT_EQ(button->titleColor(), QColor(248, 248, 248));
        EXPECT_GT(button->frame().top(), lastTop) << title;
        EXPECT_LE(button->frame().bottom(), 667) << title;
        lastTop = button->frame().bottom();
    }
    // The two bottom corners are rounded once, when the screen has appeared.
    EXPECT_TRUE(preview->hasRoundedViewMask());
    // A second call must leave the mask in place rather than remove it.
    preview->setRoundedViewMask();
    EXPECT_TRUE(preview->hasRoundedViewMask());
    savePicture(snapshot(preview->view()), "preview-scene.png");
}

TEST_F(PreviewScreen, TheWholePictureShowsInWideAndTallWindows)
{
    PreviewViewController* preview = openPreviewOf(portraitPhoto());
    ASSERT_NE(preview, nullptr);
    const QSizeF photo = preview->previewView()->image().deviceIndependentSize();
    // Two wide and two tall windows, so the fit touches the sides in some and the top and bottom
    // in others.
    const QSizeF sizes[] = {{1200, 800}, {1920, 1040}, {600, 1000}, {300, 480}};
    for (const QSizeF& size : sizes) {
        preview->view()->setSize(size);
        kit::ImageView* picture = preview->previewView();
        const QRectF shown = picture->contentRect();
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        EXPECT_EQ(picture->contentMode(), kit::ImageView::ContentMode::AspectFit);
        // Nothing is cut: the picture lies inside its view, touches two opposite sides,
        // keeps its proportions and stands centred.
        EXPECT_TRUE(picture->bounds().adjusted(-0.01, -0.01, 0.01, 0.01).contains(shown));
        // Aspect fit touches either both sides or both the top and bottom; the 0.01 tolerance
        // absorbs floating-point layout.
        EXPECT_TRUE(std::abs(shown.width() - picture->size().width()) < 0.01 ||
                    std::abs(shown.height() - picture->size().height()) < 0.01);
        EXPECT_NEAR(shown.width() / shown.height(), photo.width() / photo.height(), 0.01);
        // Only horizontal centring is checked here, along with the picture view spanning the
        // window's full width.
        EXPECT_NEAR(shown.center().x(), picture->size().width() / 2, 0.01);
        EXPECT_EQ(picture->frame().width(), size.width());
    }
}

TEST_F(PreviewScreen, SaveLeavesForTheRootOnlyWhenSavedAndSaysWhenNot)
{
    PreviewViewController* preview = openPreview();
    bool succeed = false;
    // The stub calls `done` at once: with no URL and "disk full" while `succeed` is false, and
    // with a file URL once it is true.
    editor->setAlbumSaver([&succeed](const FinishedPhotoFile::Pixels&, const QString&, const QVariantMap&,
                                     std::function<void(const QUrl&, const QString&)> done) {
        done(succeed ? QUrl("file:///saved.jpg") : QUrl(), succeed ? QString() : QString("disk full"));
    });
    preview->onSaveButtonTap(preview->saveButton());
    // The button is disabled for the whole save, so a second tap cannot start a second save. It is
    // enabled again when the saver reports back.
    EXPECT_FALSE(preview->saveButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->saveButton()->isEnabled(); }, kWaitMs));
    EXPECT_NE(preview->messageDialog(), nullptr) << "a failed save is said";
    EXPECT_EQ(navigation->topViewController(), preview);

    succeed = true;
    preview->onSaveButtonTap(preview->saveButton());
    // A successful save pops back until only the root controller is left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation->viewControllers().size() == 1; }, kWaitMs));
}

TEST_F(PreviewScreen, OpenInHandsTheFullSizePhotoToTheDesktop)
{
    PreviewViewController* preview = openPreview(QSize(60, 80));
    preview->onOpeninTap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !share.opened.isEmpty(); }, kWaitMs));
    // A photo without a source file is named by the time it is handed over, in the
    // program's cache folder, not the private session folder.
    const QFileInfo handed(share.opened.front());
    // The file is put in handOffFolder(), and its name is "Lumetta_", eight digits, an underscore,
    // six digits and ".jpg".
    EXPECT_EQ(handed.absolutePath(), QDir(handOffFolder()).absolutePath());
    EXPECT_TRUE(QRegularExpression("^Lumetta_\\d{8}_\\d{6}\\.jpg$").match(handed.fileName()).hasMatch())
        << handed.fileName().toStdString();
    QImageReader reader(share.opened.front());
    // The file is a JPEG at the photo's own 60 x 80.
    EXPECT_EQ(reader.size(), QSize(60, 80));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(preview->messageDialog(), nullptr);

    // With `opens` false the share stub reports that nothing opened the file, and the preview must
    // show a message.
    share.opens = false;
    preview->onOpeninTap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->messageDialog() != nullptr; }, kWaitMs))
        << "nothing could open it: said";
}

// A link planted where the "Open in" folder should be: refused, never followed, said in
// plain words; what it points to is left as it was.
TEST_F(PreviewScreen, OpenInRefusesALinkAtItsFolderAndSaysSo)
{
    const QString folder = handOffFolder();
    // The real folder is removed so a symbolic link can take its place. `elsewhere` is made 0755
    // so any change to its permissions would show.
    QDir(folder).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::setPermissions(elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                            QFile::ExeOther));
    // Only the parent is created; the folder's own path becomes the link.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));

    PreviewViewController* preview = openPreview(QSize(60, 80));
    preview->onOpeninTap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->messageDialog() != nullptr; }, kWaitMs));
    // The message names the folder as kit::shownFolder presents it and says the edit is kept.
    EXPECT_EQ(preview->messageDialog()->textView()->text(),
              "The photo could not be prepared for another application: " + kit::shownFolder(folder) +
                  " is not a private folder of yours.\nYour edit is kept.");
    EXPECT_TRUE(share.opened.isEmpty());
    // Nothing was written through the link: the target is still empty, with hidden entries
    // counted.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // In Qt's flags, 0x777 masks the user, group and other bits. 0x755 is user read-write-execute
    // and group and others read-execute, matching what was set for the owner, the test's own user.
    EXPECT_EQ(QFileInfo(elsewhere.path()).permissions() & 0x777, QFileDevice::Permissions(0x755));
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
    // QFile::remove deletes only the link; the temporary target is cleaned up by QTemporaryDir.
    QFile::remove(folder);
}

TEST_F(PreviewScreen, WithoutAnEditorBelowNothingHappens)
{
    // A preview pushed straight onto the stack, with no editor beneath it to save, hand over or
    // crop from.
    auto* lone = new PreviewViewController(share);
    lone->setPreviewImage(quadrantPhoto(30, 40));
    navigation->pushViewController(lone, false);
    lone->onSaveButtonTap(lone->saveButton());
    lone->onOpeninTap();
    lone->onInstagramTap();
    QCoreApplication::processEvents();
    // The save button never went into its busy state, no screen was pushed and nothing was handed
    // over.
    EXPECT_TRUE(lone->saveButton()->isEnabled());
    EXPECT_EQ(navigation->topViewController(), lone);
    EXPECT_TRUE(share.opened.isEmpty());
    // Back disables itself before the pop, so a second tap does nothing.
    kit::Button* back = lone->mvTopBar()->leftButton();
    // The back button is disabled synchronously, before any pop could run.
    lone->onBackButtonTap(back);
    EXPECT_FALSE(back->isEnabled());
}

TEST_F(PreviewScreen, TheSquareCropHandsTheSquareAtThePhotosResolutionToInstagram)
{
    PreviewViewController* preview = openPreview(QSize(60, 80));
    PreviewInstagramViewController* crop = openSquareCrop(preview);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->imageToCrop().size(), QSize(60, 80)) << "the full-size photo";
    // The crop works on the full-size photo but displays the smaller preview image.
    EXPECT_EQ(crop->imageToCropThumb().size(), preview->previewImage().size());
    EXPECT_EQ(crop->mvTopBar()->titleLabel()->text(), "Square crop");
    // It appeared filling the square and settles fitting it.
    EXPECT_DOUBLE_EQ(crop->lastScale(), 0.75);

    // With the scheme reported unregistered, the crop asks only for "instagram", writes nothing
    // and shows "Instagram not found".
    share.schemeRegistered = false;
    crop->onShareButtonTap();
    EXPECT_TRUE(share.opened.isEmpty());
    ASSERT_NE(crop->messageDialog(), nullptr);
    EXPECT_EQ(crop->messageDialog()->textView()->text(), "Instagram not found");
    EXPECT_EQ(share.schemes, QStringList{"instagram"});
    // The dialog is dismissed before the next share, so a later dialog check sees a fresh one.
    crop->messageDialog()->onAction();
    QCoreApplication::processEvents();

    share.schemeRegistered = true;
    crop->onShareButtonTap();
    ASSERT_EQ(share.opened.size(), 1);
    // The hand-off file is always written to the same temporary path, so each share replaces the
    // last one.
    EXPECT_EQ(share.opened.front(), QString::fromStdString(tempPath(PreviewInstagramViewController::kHandOffFileName)));
    QImageReader reader(share.opened.front());
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(60, 60)) << "the fitted photo's square: its shorter side";
    EXPECT_EQ(reader.read().colorSpace(), QColorSpace(QColorSpace::SRgb)) << "tagged with its pixels' profile";
    // Zoomed in to twice the fill scale, the square holds half the photo's width.
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Changed, 2.25);
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Ended, 2.25);
    ASSERT_DOUBLE_EQ(crop->currentScale(), 2.0);
    crop->onShareButtonTap();
    ASSERT_EQ(share.opened.size(), 2u);
    // At twice the fill scale the square covers half of the 60-pixel shorter side, so 30 x 30.
    EXPECT_EQ(QImageReader(share.opened.back()).size(), QSize(30, 30)) << "the crop's size in photo pixels";

    share.opens = false;
    crop->onShareButtonTap();
    EXPECT_NE(crop->messageDialog(), nullptr) << "a failed hand-off is said";
}

TEST_F(PreviewScreen, TheSquareCropIsLaidOutForAnyWindow)
{
    PreviewViewController* preview = openPreviewOf(portraitPhoto());
    ASSERT_NE(preview, nullptr);
    PreviewInstagramViewController* crop = openSquareCrop(preview);
    ASSERT_NE(crop, nullptr);
    // A pinch of factor 1.0 adds nothing, so the scale stays at fit.
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Began, 1.0);
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Ended, 1.0);
    const struct {
        QSizeF size;
        double side;   // with no help band up
    } cases[] = {{{1200, 800}, 707}, {{1920, 1040}, 947}, {{600, 1000}, 600}, {{300, 480}, 300}, {{375, 667}, 375}};
    // Curtains that are sliding away are ignored, so after dismiss() the band no longer counts.
    auto helpBand = [&]() -> KSHelpCurtain* {
        for (QGraphicsItem* child : crop->view()->childItems())
            if (auto* curtain = dynamic_cast<KSHelpCurtain*>(child); curtain && !curtain->isHiding()) return curtain;
        return nullptr;
    };
    // First with the help band the square crop opens with, then once it was dismissed.
    for (const bool withBand : {true, false}) {
        if (!withBand) {
            KSHelpCurtain* band = helpBand();
            ASSERT_NE(band, nullptr);
            band->dismiss();
            ASSERT_EQ(helpBand(), nullptr);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("%1x%2 %3").arg(c.size.width()).arg(c.size.height()).arg(withBand ? "band" : "no band")
                             .toStdString());
            crop->view()->setSize(c.size);
            const QRectF bounds(QPointF(), c.size);
            const QRectF square = crop->cropRectangle()->frame();
            // A square, between the top bar and the share bar, centred across.
            EXPECT_EQ(square.width(), square.height());
            EXPECT_GE(square.top(), crop->mvTopBar()->frame().bottom());
            EXPECT_LE(square.bottom(), crop->shareButton()->frame().top());
            EXPECT_NEAR(square.center().x(), c.size.width() / 2, 0.5);
            EXPECT_DOUBLE_EQ(crop->crop().side(), square.width());
            if (withBand) {
                // The band spans the window under the top bar and covers none of the square: the
                // square is the largest that fits between the band and the share bar.
                KSHelpCurtain* band = helpBand();
                ASSERT_NE(band, nullptr);
                const QRectF place = band->frame();
                EXPECT_EQ(place.width(), c.size.width());
                EXPECT_GE(square.top(), place.bottom());
                // The room under the band is the share bar's top less a gap of 4, measured from
                // the band's bottom rounded up, then floored to a whole number.
                const double under = std::floor(crop->shareButton()->frame().top() - 4 - std::ceil(place.bottom()));
                EXPECT_EQ(square.width(), std::min(c.side, under));
            } else {
                EXPECT_EQ(square.width(), c.side);
            }
            // The photo fills or fits the square at the crop's scale; the guide leaves it clear.
            EXPECT_EQ(crop->cropImageLayer()->frame(), crop->crop().frameFor(crop->currentScale(), crop->centerOffset()));
            auto* guide = static_cast<CropGestureView*>(crop->cropMaskGuide());
            // The guide's clear hole is the square, moved into the guide's own coordinates.
            EXPECT_EQ(guide->hole(), square.translated(-guide->frame().topLeft()));
            // The title is white and shows whole beside the buttons; the bar's controls and the
            // share button lie on screen.
            const kit::Label* title = crop->mvTopBar()->titleLabel();
            EXPECT_EQ(title->textColor(), QColor(Qt::white));
            EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()), title->frame().width());
            EXPECT_LE(title->frame().right(), crop->backgroundButton()->frame().left());
            EXPECT_GE(title->frame().left(), crop->mvTopBar()->leftButton()->frame().right());
            EXPECT_TRUE(bounds.contains(crop->mvTopBar()->frame()));
            // The background button is measured in the view's coordinates by subtracting the
            // view's scene position from its scene rectangle.
            EXPECT_TRUE(bounds.contains(crop->backgroundButton()->sceneBoundingRect().translated(-crop->view()->scenePos())));
            EXPECT_TRUE(bounds.contains(crop->shareButton()->frame()));
            if (withBand && (c.size == QSizeF(1200, 800) || c.size == QSizeF(300, 480))) {
                // A fixed one-second wait, so the saved picture shows the band after its slide.
                QTest::qWait(1000);   // the band has slid in
                savePicture(snapshot(crop->view()),
                            QString("square-band-%1x%2.png").arg(c.size.width()).arg(c.size.height()).toStdString());
            }
        }
    }
    savePicture(snapshot(crop->view()), "square-resized-375.png");
}

TEST_F(PreviewScreen, BackgroundsCycleAndTheBlurIsMadeOnce)
{
    PreviewViewController* preview = openPreviewOf(portraitPhoto());
    PreviewInstagramViewController* crop = openSquareCrop(preview);
    ASSERT_NE(crop, nullptr);
    // 401 ms lets the fit animation end, so the square shows the settled fit.
    QTest::qWait(401);   // the fit animation ends
    const QImage thumb = crop->imageToCropThumb();
    const char* names[] = {"square-white.png", "square-black.png", "square-blurred.png"};
    // The background index cycles 0 white, 1 black, 2 blurred, then back to 0.
    for (unsigned b = 0; b < 3; ++b) {
        EXPECT_EQ(crop->currentBackround(), b);
        if (b == 2) {
            // The blurred background is made asynchronously; until it exists the square is not
            // taken.
            ASSERT_TRUE(QTest::qWaitFor([&] { return crop->blurBackroundCreated(); }, kWaitMs));
        }
        const QImage square = crop->getImageFromCrop();
        savePicture(square, names[b]);
        // With a portrait photo at fit, the top-left corner lies in the side margin, so it shows
        // the background colour.
        const QColor corner = square.pixelColor(2, 2);   // outside the fitted photo
        if (b < 2) {
            EXPECT_EQ(corner, QColor(b == 0 ? Qt::white : Qt::black));
        }
        crop->onBackgroundButtonTap();
    }
    EXPECT_EQ(crop->currentBackround(), 0u);
    EXPECT_TRUE(crop->blurBackroundCreated());
    const QImage blurred = crop->imageToCropThumb();
    // Once made, the blur replaces the thumbnail.
    EXPECT_NE(blurred, thumb);
    crop->setCurrentBackround(2);
    // Choosing blurred again gives an equal image, so the blur was not remade.
    EXPECT_EQ(crop->imageToCropThumb(), blurred) << "blurred once";
}

TEST_F(PreviewScreen, PreviewTransitionSlidesTheScreensOverHalfASecond)
{
    auto* a = new kit::ViewController;
    auto* preview = new PreviewViewController(share);
    // A pair of identical screens gets no transition.
    EXPECT_EQ(PreviewTransition::forScreens(kit::NavigationOperation::Push, a, a), nullptr);
    auto push = PreviewTransition::forScreens(kit::NavigationOperation::Push, a, preview);
    ASSERT_NE(push, nullptr);
    // present() is true when pushing the preview and false when popping it.
    EXPECT_TRUE(static_cast<PreviewTransition*>(push.get())->present());
    auto pop = PreviewTransition::forScreens(kit::NavigationOperation::Pop, preview, a);
    ASSERT_NE(pop, nullptr);
    EXPECT_FALSE(static_cast<PreviewTransition*>(pop.get())->present());
    EXPECT_DOUBLE_EQ(push->duration(), 0.5);
    // These controllers were never pushed, so the test deletes them itself.
    delete preview;
    delete a;

    navigation->setTransitionProvider(&PreviewTransition::forScreens);
    auto* below = new kit::ViewController;
    navigation->pushViewController(below, false);
    auto* shown = new PreviewViewController(share);
    navigation->pushViewController(shown, true);
    // During the animated push the new screen starts to the right and ignores touches.
    EXPECT_FALSE(shown->view()->isUserInteractionEnabled()) << "not touchable while it slides in";
    EXPECT_GT(shown->view()->x(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
    EXPECT_EQ(shown->view()->x(), 0);
    // When the push ends, the screen below sits one window width (375) off to the left.
    EXPECT_EQ(below->view()->x(), -375);
    EXPECT_TRUE(shown->view()->isUserInteractionEnabled());
    navigation->popViewController(true);
    // The pop slides the lower screen back from the left to 0.
    EXPECT_LT(below->view()->x(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
    EXPECT_EQ(below->view()->x(), 0);
}

TEST_F(PreviewScreen, PinchPanAndDoubleTapPlaceThePhotoInTheSquare)
{
    PreviewViewController* preview = openPreview(QSize(60, 80));
    PreviewInstagramViewController* crop = openSquareCrop(preview);
    ASSERT_NE(crop, nullptr);
    bool curtain = false;
    for (QGraphicsItem* child : crop->view()->childItems()) curtain |= dynamic_cast<KSHelpCurtain*>(child) != nullptr;
    EXPECT_TRUE(curtain) << "the gestures are explained";
    const SquareCrop square = crop->crop();
    // With the default 375-wide window, the square's side is the full width.
    EXPECT_DOUBLE_EQ(square.side(), 375);

    // A pinch to 0.77 near the middle shows the fit scale but keeps what was pinched.
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Began, 1.02);
    // The pinch shows 0.77 at once, while the last scale and the layer stay at fit until the pinch
    // ends.
    EXPECT_DOUBLE_EQ(crop->currentScale(), 0.77);
    EXPECT_DOUBLE_EQ(crop->lastScale(), 0.75);
    EXPECT_EQ(crop->cropImageLayer()->frame(), square.frameFor(0.75, {}));
    crop->onPinchGesture(PreviewInstagramViewController::GesturePhase::Ended, 1.02);
    EXPECT_DOUBLE_EQ(crop->lastScale(), 0.77);

    // Double taps: anything but fill becomes fill, fill becomes fit; the offset goes.
    crop->onPanGesture({30, 0});
    EXPECT_EQ(crop->centerOffset(), QPointF(30, 0));
    crop->onDoubleTapGesture();
    EXPECT_DOUBLE_EQ(crop->lastScale(), 1.0);
    EXPECT_EQ(crop->centerOffset(), QPointF());
    crop->onDoubleTapGesture();
    EXPECT_DOUBLE_EQ(crop->lastScale(), 0.75);

    // A pan stops at half the side plus a third of the photo as shown.
    QTest::qWait(401);   // the double tap's animation ends
    const QSizeF shown = crop->cropImageLayer()->size();
    crop->onPanGesture({5000, -5000});
    // The offset is clamped to half the side, 187.5, plus a third of the shown layer, on each axis
    // and with its sign.
    EXPECT_EQ(crop->centerOffset(), QPointF(187.5 + shown.width() / 3, -(187.5 + shown.height() / 3)));
}

TEST_F(PreviewScreen, CtrlWheelPinchesAndADoubleClickToggles)
{
    PreviewViewController* preview = openPreview(QSize(60, 80));
    PreviewInstagramViewController* crop = openSquareCrop(preview);
    ASSERT_NE(crop, nullptr);
    kit::View* guide = crop->cropMaskGuide();
    // The helper sends a wheel event straight to the guide at its centre, with the given
    // modifiers.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setDelta(delta);
        event.setModifiers(modifiers);
        event.setOrientation(Qt::Vertical);
        event.setScenePos(guide->mapToScene(guide->bounds().center()));
        scene.sendEvent(guide, &event);
    };
    wheel(120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(crop->currentScale(), 0.75) << "a plain wheel does not pinch";
    wheel(120, Qt::ControlModifier);
    // One notch of 120 with Ctrl adds 0.1: 0.75 + 0.1 = 0.85.
    EXPECT_NEAR(crop->currentScale(), 0.85, 1e-9) << "one notch: a tenth more";
    EXPECT_DOUBLE_EQ(crop->lastScale(), 0.75) << "until the wheel rests";
    // The last scale is committed only after the wheel has been still for a while, so the test
    // waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop->lastScale() != 0.75; }, kWaitMs));
    EXPECT_NEAR(crop->lastScale(), 0.85, 1e-9);

    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setButton(Qt::LeftButton);
    click.setScenePos(guide->mapToScene(guide->bounds().center()));
    // A mouse double click on the guide behaves as the double tap: from fit it fills.
    scene.sendEvent(guide, &click);
    EXPECT_DOUBLE_EQ(crop->lastScale(), 1.0) << "the double tap fills the square";
}
