// The editor screen's second half: what its buttons and dialogs do, the help curtains the
// mode controller asks for, and the rendering of the finished photo into images.

#include "EditorViewController.h"
#include "BrushSizes.h"
#include "kit/Animate.h"
#include "kit/LogCategories.h"

#include "EditorGLView.h"
#include "fbo.h"

#include "AppPaths.h"
#include "sessionfiles.h"
#include "PhotoMetadata.h"
#include "PhotoPixels.h"
#include "SessionAutosave.h"
#include "modes/EditorModeController.h"
#include "modes/MVTabBar.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSPasteboard.h"
#include "MVTopBar.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/ViewTags.h"

#include "mirovasystem.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

// --- Buttons -------------------------------------------------------------------------------

void EditorViewController::onBackButtonTap(kit::Button* sender)
{
    // With nothing to confirm, or no engine to hold an edit, the screen is popped at once;
    // otherwise the question is asked and the QPointers let each answer find out whether the
    // controller or the button was destroyed while the dialog was up.
    kit::NavigationController* navigation = navigationController();
    // Nothing to lose before the first finished touch, or without an engine.
    if (!confirmBackButtonAction_ || !MirovaSystem::getInstance()) {
        if (navigation) navigation->popViewController(true);
        return;
    }
    // The button stays disabled while the question is up; only the cancel answer enables it again,
    // so a second tap cannot open a second dialog.
    if (sender) sender->setEnabled(false);
    QPointer<EditorViewController> self(this);
    QPointer<kit::Button> button(sender);
    (new KSDialog)
        ->showWithText(
            kit::localized("All changes will be lost, continue?"),
            [self] {
                // The edit is given up: what the autosave stored of it (or is storing) is not
                // offered at the next start.
                auto removeStored = [] { std::remove(sessionfiles::storedSessionPath().c_str()); };
                // With the controller gone there is no autosave to ask, so the stored file is
                // removed directly; otherwise discard stops the timers, drops the store under way
                // and runs removeStored now, and again if a given-up store is put in place later.
                if (self) self->autosave_->discard(removeStored);
                else removeStored();
                if (self && self->navigationController()) self->navigationController()->popViewController(true);
            },
            [button] {
                if (button) button->setEnabled(true);
            },
            view());
}

bool EditorViewController::goBack()
{
    // Acts as a click on the top bar's left button, so a back gesture takes the same path as a
    // tap; it reports the back as handled even when there is no bar.
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}

bool EditorViewController::undoLastStep()
{
    return EditorModeController::shared().undoAsPullTab();
}

bool EditorViewController::stepBrushSize(int steps)
{
    // Fails when the engine is not current or BrushSizes refuses the step; in both cases nothing
    // is redrawn and no label appears.
    if (!engineCurrent()) return false;
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!BrushSizes::step(*engine, steps)) return false;
    // Away from the photo the outline shows at the view's centre, as a zoom shows it.
    const bool atPointer = pointerInside_ && engine->skinTool()->ringShown;
    // The pointer is away from the photo or the ring is hidden, so the engine flashes the outline
    // instead of leaving it at the pointer.
    if (!atPointer) engine->flashBrushIndicator();
    glView()->setNeedsDisplay();

    // The label is made once, on the first size change, and reused by every later one.
    if (!brushSizeLabel_) {
        brushSizeLabel_ = new kit::Label(view());
        brushSizeLabel_->setFont(kit::Assets::font("NotoSans-Bold", 13));
        brushSizeLabel_->setTextColor(Qt::white);
        brushSizeLabel_->setBackgroundColor(QColor(39, 42, 49, 220));
        brushSizeLabel_->setAlignment(Qt::AlignCenter);
        brushSizeLabel_->setUserInteractionEnabled(false);
    }
    // The engine's outline radius is in view pixels, so dividing by viewScale gives photo pixels:
    // a radius of 30 at viewScale 0.5 shows "120 px".
    kit::Label* label = brushSizeLabel_;
    // The outline's diameter on the photo.
    label->setText(kit::localized("%1 px").arg(std::lround(2 * engine->outlineViewRadius() / engine->viewScale())));
    // Below the outline, clear of the photo under it.
    const double radius = engine->outlineViewRadius() / glView()->drawableScale();
    const QRectF photoView = glView()->mapRectToItem(view(), glView()->boundingRect());
    const QPointF centre = atPointer ? glView()->mapToItem(view(), pointer_) : photoView.center();
    const QSizeF size(86, 26);
    // Placed 10 below the outline, or flipped above it when it would leave the photo: centre y
    // 400, radius 50, bottom 480 gives 460 + 26 > 480, so y becomes 400 - 50 - 10 - 26 = 314.
    QPointF at(centre.x() - size.width() / 2, centre.y() + radius + 10);
    if (at.y() + size.height() > photoView.bottom()) at.setY(centre.y() - radius - 10 - size.height());
    // The std::max keeps the upper bound at or above the lower one when the photo is narrower or
    // shorter than the label, as std::clamp requires.
    at.setX(std::clamp(at.x(), photoView.left(), std::max(photoView.left(), photoView.right() - size.width())));
    at.setY(std::clamp(at.y(), photoView.top(), std::max(photoView.top(), photoView.bottom() - size.height())));
    label->setFrame(QRectF(at, size));
    // Raised above the other views; the opacity is reset to 1 because an earlier fade may have
    // left it lower.
    label->setZValue(1000);
    label->setOpacity(1);
    label->show();
    // A moment, then it fades; a later press starts the moment again.
    delete brushSizeFade_;
    brushSizeFade_ = kit::animate(label, {{label, "opacity", 0.0}}, 0.3, 1.2, QEasingCurve(QEasingCurve::InQuad));
    return true;
}

void EditorViewController::onHelpButtonTap()
{
    // Type 0 is the general help the help button asks for.
    openHelpDialogWithType(0);
}

void EditorViewController::openHelpDialogWithType(unsigned type)
{
    // The controller only emits the request; whatever is connected to the signal opens the dialog.
    emit helpDialogRequested(type);
}

void EditorViewController::showOriginal()
{
    // The title shows "Original" until showEdited puts back the mode's title.
    mvTopBar_->titleLabel()->setText(kit::localized("Original"));
    showingOriginal_ = true;
    if (MirovaSystem* engine = MirovaSystem::getInstance()) {
        engine->setShowOriginal(true);
    }
}

void EditorViewController::showEdited()
{
    // Without a matching showOriginal the title and engine are left as they are.
    if (!showingOriginal_) return;
    showingOriginal_ = false;
    // The title is restored by telling the top bar the current mode again.
    mvTopBar_->mvModeChangedTo(int(EditorModeController::shared().mvCurrentMode()));
    if (MirovaSystem* engine = MirovaSystem::getInstance()) {
        engine->setShowOriginal(false);
    }
}

// --- The mode controller's requests --------------------------------------------------------

void EditorViewController::mvNeedsToDraw()
{
    // The engine changed something on screen; the view is marked for a redraw.
    glView()->setNeedsDisplay();
}

void EditorViewController::mvModeChanged(unsigned mode)
{
    // Both bars follow the new mode, so their titles and tabs stay in step.
    mvTopBar_->mvModeChangedTo(int(mode));
    mvTabBar_->mvModeChangedTo(mode);
}

void EditorViewController::mvModeShowHelpCurtainWithText(const QString& text, unsigned icon)
{
    // A video of 0 means the curtain offers no help dialog.
    mvModeShowHelpCurtainWithText(text, icon, 0);
}

void EditorViewController::mvModeShowHelpCurtainWithText(const QString& text, unsigned icon, unsigned video)
{
    // A curtain already up is found by its tag; the tag is cleared before it hides so a later call
    // does not find it again while it goes.
    if (auto* shown = dynamic_cast<KSHelpCurtain*>(kit::viewWithTag(view(), kHelpCurtainTag))) {
        kit::setTag(shown, 0);
        shown->hideCurtain();
        mvTopBar_->setShowHelpFocus(false);
    }
    if (text.isEmpty()) return;   // no text: the curtain only goes

    auto* curtain = new KSHelpCurtain;
    // With a video, tapping the curtain opens that help dialog, as long as the controller still
    // exists.
    if (video != 0) {
        QPointer<EditorViewController> self(this);
        curtain->showWithText(text, int(icon), view(), [self, video] {
            if (self) self->openHelpDialogWithType(video);
        });
    } else {
        curtain->showWithText(text, int(icon), view());
    }
    // The new curtain takes the tag, so the next call can find and replace it.
    kit::setTag(curtain, kHelpCurtainTag);
    QPointer<MVTopBar> bar = mvTopBar_;
    // Only a dismissal marks the current help key as shown; a curtain that expires just turns off
    // the top bar's help focus, so its help is not marked as seen.
    curtain->setOnDismiss([bar] {
        EditorModeController::shared().setCurrentHelpKeyAsShown();
        if (bar) bar->setShowHelpFocus(false);
    });
    curtain->setOnExpire([bar] {
        if (bar) bar->setShowHelpFocus(false);
    });
    // The help focus is on for as long as a curtain is up; both callbacks above turn it off.
    mvTopBar_->setShowHelpFocus(true);
}

void EditorViewController::mvModeResetToOriginal()
{
    if (!MirovaSystem::getInstance()) return;
    // The unedited photo comes from "original.bin". While it is being written the spinner
    // shows and the question follows once it is there; without it there is nothing to reset to.
    if (!document_->originalWritten()) {
        // A reset asked for while the original is still being written is recorded and the spinner
        // shown, instead of asking the question now.
        if (originalWriting_) {
            resetWaitsForOriginal_ = true;
            showLoadingIndicator();
        } else {
            (new KSDialog)
                ->showWithText(kit::localized("The unedited photo was not kept, so it cannot be brought back."),
                               [] {}, KSDialog::Callback(), view());
        }
        return;
    }
    QPointer<EditorViewController> self(this);
    (new KSDialog)
        ->showWithText(
            kit::localized("Reset to original?"),
            [self] {
                // Checked again because the user answers later: the controller may be gone, or its
                // engine no longer current.
                if (!self || !self->engineCurrent()) return;
                MirovaSystem::getInstance()->restoreOriginal(false);
                // The undo and eraser states are refreshed because the restore replaces the edit
                // they describe.
                EditorModeController::shared().refreshUndoAndEraser();
                self->glView()->setNeedsDisplay();
            },
            [] {}, view());
}

// --- A handed-over image while editing -----------------------------------------------------

void EditorViewController::kestrovaPasteboard()
{
    KSPasteboard& pasteboard = KSPasteboard::shared();
    if (pasteboard.pasteImage().isNull()) return;
    if (handOverDialog_) return;   // one question at a time
    kit::NavigationController* navigation = navigationController();
    // Asked only when the editor is the top screen, so the question never appears over another
    // screen.
    if (!navigation || navigation->topViewController() != this) return;

    // The text uses "%@", which QString::arg does not fill, so the app's name is put in by
    // replace.
    QString text = kit::localized("Use image from %@?");
    text.replace("%@", pasteboard.fromApp());
    text += "\n" + handOverConsequence();
    QPointer<EditorViewController> self(this);
    // The dialog is kept until it is answered; both answers clear it so a later hand-over can ask
    // again.
    handOverDialog_ = (new KSDialog)
                          ->showWithText(
                              text,
                              [self] {
                                  if (!self) return;
                                  self->handOverDialog_ = nullptr;
                                  // The image may have gone while the question was up.
                                  if (KSPasteboard::shared().pasteImage().isNull()) return;
                                  self->setupGLKEditImage();
                              },
                              [self] {
                                  if (self) self->handOverDialog_ = nullptr;
                                  // Declining clears the pasteboard, so the same image is not
                                  // offered again.
                                  KSPasteboard::shared().clearContents();
                              },
                              view());
}

QString EditorViewController::handOverConsequence() const
{
    // What comes in and what goes, by name: the handed-over file, the photo on screen and,
    // when it was edited, its edit.
    const QString source = KSPasteboard::shared().pasteSourcePath();
    // Without a source path the incoming image is called "It".
    const QString incoming = source.isEmpty() ? kit::localized("It") : QFileInfo(source).fileName();
    // The current photo's name comes from its metadata, then from the selected photo's name, then
    // from a generic phrase: with no metadata name and a photo named "a.jpg", an unedited photo
    // gives "It will replace a.jpg."
    QString current = selectedMetadata().value(PhotoMetadata::kSourceName).toString();
    if (current.isEmpty()) current = selectedPhotoName();
    if (current.isEmpty()) current = kit::localized("the photo you are editing");
    MirovaSystem* engine = MirovaSystem::getInstance();
    // Counted as edited when the back button needs confirming or the engine reports changes.
    const bool edited = confirmBackButtonAction_ || (engine && engine->edited());
    // arg(incoming, current) fills %1 and both %2.
    return edited ? kit::localized("%1 will replace %2, and your changes to %2 will be lost.").arg(incoming, current)
                  : kit::localized("%1 will replace %2.").arg(incoming, current);
}

// --- Results -------------------------------------------------------------------------------

void EditorViewController::getImageWithSize(QSizeF size, const ImageCompletion& completion)
{
    // The render runs at once, and the completion is called even when the image comes back null.
    const QImage image = document_->renderImage(size);
    if (completion) completion(image);
}

void EditorViewController::getImageWithCompletion(const ImageCompletion& completion)
{
    // Renders at the photo's own size; a null image is dropped, so the completion is called only
    // when the render gave an image.
    getImageWithSize(selectedImageSize(), [&completion](const QImage& image) {
        if (!image.isNull() && completion) completion(image);
    });
}

QImage EditorViewController::UIImageFromFboDestroy(Fbo* target, QSizeF s) const
{
    return PhotoDocument::imageFromTarget(target, s);
}

void EditorViewController::getLayerThumbsWithCompletion(const LayerThumbsCompletion& completion)
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return;
    // Each thumbnail fits in 180 by 180 with the photo's proportions: a 4000 by 3000 photo gives
    // 180 by 135.
    const QSizeF thumb = QSizeF(engine->width(), engine->height()).scaled(QSizeF(180, 180), Qt::KeepAspectRatio);
    // Each picture stands beside its own name.
    const QList<QImage> images = {
        UIImageFromFboDestroy(engine->renderBaseLayer(), thumb),
        UIImageFromFboDestroy(engine->renderCleanLayer(), thumb),
        UIImageFromFboDestroy(engine->renderDetailLayer(), thumb),
        UIImageFromFboDestroy(engine->renderFinal(engine->width(), engine->height()), thumb),
    };
    // If any of the four renders gives no image, the completion is never called.
    for (const QImage& image : images)
        if (image.isNull()) return;
    // The names follow the order of the images above.
    completion(images, {"Base", "Clean", "Detail", "Frequency"});
}

void EditorViewController::clearOriginalCache()
{
    // The cached original is removed from two places: a failed removal of the first is only
    // logged, and the result of the second is not checked.
    const QString cached = QString::fromStdString(sessionfiles::originalCachePath());
    QFile temporary(cached);
    if (temporary.exists() && !temporary.remove())
        qCDebug(lcEditor, "Error clearOriginalCache: %s", qPrintable(temporary.errorString()));
    const QString documents = QFile::decodeName(QByteArray::fromStdString(apppaths::documentsDirectory())) + "/" +
                              sessionfiles::kOriginalCache;
    if (QFile::exists(documents)) QFile::remove(documents);
}

// --- The ways out: preview, album and layered document --------------------------------------

void EditorViewController::onSaveButtonTap(kit::Button* sender)
{
    // Saving needs an engine and a preview screen to show the result in; without either the tap
    // does nothing.
    if (!MirovaSystem::getInstance()) return;
    if (!previewMaker_) {
        qCDebug(lcEditor, "EditorViewController: no preview screen to show the result in");
        return;
    }
    slideToPreview();
    if (sender) sender->setEnabled(false);   // enabled again when the editor reappears
}

void EditorViewController::slideToPreview()
{
    // The photo's shorter side becomes twice the view's width.
    const QSizeF photo = selectedImageSize();
    if (photo.isEmpty() || !previewMaker_) return;
    const double viewWidth = view()->bounds().width();
    // k makes the shorter side twice the view's width: a 3000 by 4000 photo in a 390-wide view
    // gives k = 780 / 3000 = 0.26 and a 780 by 1040 preview image.
    const double k = photo.width() < photo.height() ? 2 * viewWidth / photo.width() : 2 * viewWidth / photo.height();
    const QSizeF size(std::round(k * photo.width()), std::round(k * photo.height()));
    QPointer<EditorViewController> self(this);
    // The preview is pushed only if the controller still exists, the render gave an image and the
    // preview maker is set.
    getImageWithSize(size, [self](const QImage& image) {
        if (!self || image.isNull() || !self->previewMaker_) return;
        kit::ViewController* preview = self->previewMaker_(image, self->document_);
        if (preview && self->navigationController()) self->navigationController()->pushViewController(preview, true);
    });
}

void EditorViewController::saveImageWithCompletion(const SaveCompletion& completion)
{
    // The document does the saving and calls the completion.
    document_->saveToAlbum(completion);
}

void EditorViewController::savePSDWithFilename(const QString&, const QString& path, PSDCompletion completion)
{
    // The layered document is written to the given path; the first parameter is not used.
    document_->writeLayeredDocument(path, {}, std::move(completion));
}

QString EditorViewController::lastSaveFailure() const { return document_->lastSaveFailure(); }
