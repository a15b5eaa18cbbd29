// The editor screen's second half: what its buttons and dialogs do, the help curtains the
// mode controller asks for, and the rendering of the finished photo into images.

#include "EditorViewController.h"
#include "OriginalCacheWriter.h"
#include "BrushSizes.h"
#include "kit/Animate.h"
#include "kit/LogCategories.h"

#include "EditorGLView.h"
#include "fbo.h"
#include "gpufence.h"

#include "AppPaths.h"
#include "sessionfiles.h"
#include "PhotoMetadata.h"
#include "PhotoPixels.h"
#include "modes/EditorModeController.h"
#include "modes/MVTabBar.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSRateThisApp.h"
#include "MirovaPSDExport.h"
#include "KSPasteboard.h"
#include "MVTopBar.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/ViewTags.h"

#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <QFile>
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
    kit::NavigationController* navigation = navigationController();
    // Nothing to lose before the first finished touch, or without an engine.
    if (!confirmBackButtonAction_ || !MirovaSystem::getInstance()) {
        if (navigation) navigation->popViewController(true);
        return;
    }
    if (sender) sender->setEnabled(false);
    QPointer<EditorViewController> self(this);
    QPointer<kit::Button> button(sender);
    (new KSDialog)
        ->showWithText(
            kit::localized("All changes will be lost, continue?"),
            [self] {
                // The edit is given up: a copy stored meanwhile (the window was minimised) is
                // not offered at the next start.
                std::remove(sessionfiles::storedSessionPath().c_str());
                if (self && self->navigationController()) self->navigationController()->popViewController(true);
            },
            [button] {
                if (button) button->setEnabled(true);
            },
            view());
}

bool EditorViewController::goBack()
{
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}

bool EditorViewController::undoLastStep()
{
    return EditorModeController::shared().undoAsPullTab();
}

bool EditorViewController::stepBrushSize(int steps)
{
    if (!engineCurrent()) return false;
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!BrushSizes::step(*engine, steps)) return false;
    // Away from the photo the outline shows at the view's centre, as a zoom shows it.
    const bool atPointer = pointerInside_ && engine->skinTool()->ringShown;
    if (!atPointer) engine->flashBrushIndicator();
    glView()->setNeedsDisplay();

    if (!brushSizeLabel_) {
        brushSizeLabel_ = new kit::Label(view());
        brushSizeLabel_->setFont(kit::Assets::font("NotoSans-Bold", 13));
        brushSizeLabel_->setTextColor(Qt::white);
        brushSizeLabel_->setBackgroundColor(QColor(39, 42, 49, 220));
        brushSizeLabel_->setAlignment(Qt::AlignCenter);
        brushSizeLabel_->setUserInteractionEnabled(false);
    }
    kit::Label* label = brushSizeLabel_;
    // The outline's diameter on the photo.
    label->setText(kit::localized("%1 px").arg(std::lround(2 * engine->outlineViewRadius() / engine->viewScale())));
    // Below the outline, clear of the photo under it.
    const double radius = engine->outlineViewRadius() / glView()->drawableScale();
    const QRectF photoView = glView()->mapRectToItem(view(), glView()->boundingRect());
    const QPointF centre = atPointer ? glView()->mapToItem(view(), pointer_) : photoView.center();
    const QSizeF size(86, 26);
    QPointF at(centre.x() - size.width() / 2, centre.y() + radius + 10);
    if (at.y() + size.height() > photoView.bottom()) at.setY(centre.y() - radius - 10 - size.height());
    at.setX(std::clamp(at.x(), photoView.left(), std::max(photoView.left(), photoView.right() - size.width())));
    at.setY(std::clamp(at.y(), photoView.top(), std::max(photoView.top(), photoView.bottom() - size.height())));
    label->setFrame(QRectF(at, size));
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
    openHelpDialogWithType(0);
}

void EditorViewController::openHelpDialogWithType(unsigned type)
{
    emit helpDialogRequested(type);
}

void EditorViewController::showOriginal()
{
    mvTopBar_->titleLabel()->setText(kit::localized("Original"));
    showingOriginal_ = true;
    if (MirovaSystem* engine = MirovaSystem::getInstance()) {
        engine->setShowOriginal(true);
    }
}

void EditorViewController::showEdited()
{
    if (!showingOriginal_) return;
    showingOriginal_ = false;
    mvTopBar_->mvModeChangedTo(int(EditorModeController::shared().mvCurrentMode()));
    if (MirovaSystem* engine = MirovaSystem::getInstance()) {
        engine->setShowOriginal(false);
    }
}

// --- The mode controller's requests --------------------------------------------------------

void EditorViewController::mvNeedsToDraw()
{
    glView()->setNeedsDisplay();
}

void EditorViewController::mvModeChanged(unsigned mode)
{
    mvTopBar_->mvModeChangedTo(int(mode));
    mvTabBar_->mvModeChangedTo(mode);
}

void EditorViewController::mvModeShowHelpCurtainWithText(const QString& text, unsigned icon)
{
    mvModeShowHelpCurtainWithText(text, icon, 0);
}

void EditorViewController::mvModeShowHelpCurtainWithText(const QString& text, unsigned icon, unsigned video)
{
    if (auto* shown = dynamic_cast<KSHelpCurtain*>(kit::viewWithTag(view(), kHelpCurtainTag))) {
        kit::setTag(shown, 0);
        shown->hideCurtain();
        mvTopBar_->setShowHelpFocus(false);
    }
    if (text.isEmpty()) return;   // no text: the curtain only goes

    auto* curtain = new KSHelpCurtain;
    if (video != 0) {
        QPointer<EditorViewController> self(this);
        curtain->showWithText(text, int(icon), view(), [self, video] {
            if (self) self->openHelpDialogWithType(video);
        });
    } else {
        curtain->showWithText(text, int(icon), view());
    }
    kit::setTag(curtain, kHelpCurtainTag);
    QPointer<MVTopBar> bar = mvTopBar_;
    curtain->setOnDismiss([bar] {
        EditorModeController::shared().setCurrentHelpKeyAsShown();
        if (bar) bar->setShowHelpFocus(false);
    });
    curtain->setOnExpire([bar] {
        if (bar) bar->setShowHelpFocus(false);
    });
    mvTopBar_->setShowHelpFocus(true);
}

void EditorViewController::mvModeResetToOriginal()
{
    if (!MirovaSystem::getInstance()) return;
    // The unedited photo comes from "original.bin". While it is being written the spinner
    // shows and the question follows once it is there; without it there is nothing to reset to.
    if (!originalWritten_) {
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
                if (!self || !self->engineCurrent()) return;
                MirovaSystem::getInstance()->restoreOriginal(false);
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
    if (!navigation || navigation->topViewController() != this) return;

    QString text = kit::localized("Use image from %@?");
    text.replace("%@", pasteboard.fromApp());
    QPointer<EditorViewController> self(this);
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
                                  KSPasteboard::shared().clearContents();
                              },
                              view());
}

// --- Results -------------------------------------------------------------------------------

QSizeF EditorViewController::maxSizeForSize(QSizeF size) const
{
    const double m = MirovaSystem::maxRenderSide();
    if (size.width() <= m && size.height() <= m) return size;
    // The largest rectangle of the same aspect ratio inside m x m.
    return size.scaled(QSizeF(m, m), Qt::KeepAspectRatio);
}

void EditorViewController::getImageWithSize(QSizeF size, const ImageCompletion& completion)
{
    QImage image;
    if (engineCurrent()) {
        const QSizeF s = maxSizeForSize(size);
        std::unique_ptr<RgbaImage> pixels(MirovaSystem::getInstance()->renderFinalImage(int(s.width()), int(s.height())));
        image = qImageFromRgbaImage(std::move(pixels));
    }
    if (completion) completion(image);
}

void EditorViewController::getImageWithCompletion(const ImageCompletion& completion)
{
    getImageWithSize(selectedImageSize(), [&completion](const QImage& image) {
        if (!image.isNull() && completion) completion(image);
    });
}

QImage EditorViewController::UIImageFromFboDestroy(Fbo* target, QSizeF s) const
{
    std::unique_ptr<RgbaImage> pixels(MirovaSystem::takeTargetImage(target, int(s.width()), int(s.height())));
    return qImageFromRgbaImage(std::move(pixels));
}

void EditorViewController::getLayerThumbsWithCompletion(const LayerThumbsCompletion& completion)
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return;
    const QSizeF thumb = QSizeF(engine->width(), engine->height()).scaled(QSizeF(180, 180), Qt::KeepAspectRatio);
    // Each picture stands beside its own name.
    const QList<QImage> images = {
        UIImageFromFboDestroy(engine->renderBaseLayer(), thumb),
        UIImageFromFboDestroy(engine->renderCleanLayer(), thumb),
        UIImageFromFboDestroy(engine->renderDetailLayer(), thumb),
        UIImageFromFboDestroy(engine->renderFinal(engine->width(), engine->height()), thumb),
    };
    for (const QImage& image : images)
        if (image.isNull()) return;
    completion(images, {"Base", "Clean", "Detail", "Frequency"});
}

void EditorViewController::clearOriginalCache()
{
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
    const double k = photo.width() < photo.height() ? 2 * viewWidth / photo.width() : 2 * viewWidth / photo.height();
    const QSizeF size(std::round(k * photo.width()), std::round(k * photo.height()));
    QPointer<EditorViewController> self(this);
    getImageWithSize(size, [self](const QImage& image) {
        if (!self || image.isNull() || !self->previewMaker_) return;
        kit::ViewController* preview = self->previewMaker_(image);
        if (preview && self->navigationController()) self->navigationController()->pushViewController(preview, true);
    });
}

void EditorViewController::saveImageWithCompletion(const SaveCompletion& completion)
{
    if (!albumSaver_ || !engineCurrent()) {
        saveImageToAlbum(QImage(), completion);
        return;
    }
    // The renderer draws the full-size photo in its own threads while the interface goes on;
    // once drawn it is read back a band of rows a turn of the event loop, and its channels put
    // in order on a worker.
    const QSizeF s = maxSizeForSize(selectedImageSize());
    auto job = std::make_shared<FinishedPhotoReadBack>();
    job->target = MirovaSystem::getInstance()->renderFinal(int(s.width()), int(s.height()));
    job->image = std::make_unique<RgbaImage>(int(s.width()), int(s.height()));
    whenDrawn(std::make_shared<GpuFence>(), [this, job, completion] { readBackBand(job, completion); });
}

void EditorViewController::readBackBand(std::shared_ptr<FinishedPhotoReadBack> job, SaveCompletion completion)
{
    RgbaImage& image = *job->image;
    if (!glView()->makeCurrent()) {
        saveImageToAlbum(QImage(), completion);
        return;
    }
    const int rows = std::min(Fbo::rowsPerBand(image.width(), image.height()), image.height() - job->rowsRead);
    MirovaSystem::readTargetRows(job->target, image, job->rowsRead, rows);
    job->rowsRead += rows;
    if (job->rowsRead < image.height()) {
        QTimer::singleShot(0, this, [this, job, completion] { readBackBand(job, completion); });
        return;
    }
    delete job->target;
    job->target = nullptr;
    QPointer<EditorViewController> self(this);
    kit::dispatchBackground(kit::QueuePriority::High, [self, job, completion] {
        job->image->flipRB();
        const QImage photo = qImageFromRgbaImage(std::move(job->image));
        kit::dispatchMain([self, photo, completion] {
            if (self)
                self->saveImageToAlbum(photo, completion);
            else if (completion)
                completion(false, QUrl());
        });
    });
}

void EditorViewController::whenDrawn(std::shared_ptr<GpuFence> drawn, std::function<void()> then)
{
    if (drawn->passed()) {
        then();
        return;
    }
    // A timer, not a posted call, so that the event loop serves what came meanwhile.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this, drawn, then = std::move(then)]() mutable {
        whenDrawn(std::move(drawn), std::move(then));
    });
}

void EditorViewController::saveImageToAlbum(const QImage& image, const SaveCompletion& completion)
{
    if (image.isNull() || !albumSaver_) {
        qCDebug(lcEditor, "EditorViewController: %s",
                    image.isNull() ? "no image to save" : "no photo library to save into");
        if (completion) completion(false, QUrl());
        return;
    }
    // The library reports on its own schedule; the answer is brought to the GUI thread.
    albumSaver_(image, kAlbumName, selectedMetadata_, [completion](const QUrl& asset, const QString& error) {
        kit::dispatchMain([completion, asset, error] {
            const bool saved = error.isEmpty();
            if (!saved) qCDebug(lcEditor, "EditorViewController: saving failed: %s", qPrintable(error));
            if (completion) completion(saved, asset);
            if (saved) KSRateThisApp::incrementSaves();
        });
    });
}

QVariantMap EditorViewController::resultMetadata(const QSize& size) const
{
    return PhotoMetadata::fixedMetadata(selectedMetadata_, size, QDateTime::currentDateTime());
}

void EditorViewController::savePSDWithFilename(const QString&, const QString& path, PSDCompletion completion)
{
    MirovaPSDExport::Environment environment;
    // The document carries the photo's metadata as a saved photo of its size does.
    if (MirovaSystem* engine = MirovaSystem::getInstance()) {
        const QVariantMap metadata = resultMetadata(QSize(engine->width(), engine->height()));
        auto bytes = [&metadata](const char* key) {
            const QByteArray block = metadata.value(key).toByteArray();
            return std::vector<uint8_t>(block.begin(), block.end());
        };
        environment.exif = bytes(PhotoMetadata::kExifBlock);
        environment.iptc = bytes(PhotoMetadata::kIPTCBlock);
        environment.xmp = bytes(PhotoMetadata::kXMPPacket);
    }
    QPointer<EditorGLView> gl = glView();
    environment.makeCurrent = [gl] { return gl && gl->makeCurrent(); };
    // No frame is drawn while the stages render on the GUI thread; a pause the editor was
    // already in stays.
    QPointer<EditorViewController> self(this);
    auto pausedBefore = std::make_shared<bool>(false);
    environment.pauseDrawing = [self, pausedBefore](bool pause) {
        if (!self) return;
        if (pause) *pausedBefore = self->paused_;
        self->setPaused(pause || *pausedBefore);
    };
    environment.lookName = EditorModeController::shared().currentLookAsString().toStdString();
    // The unedited photo's file of this engine must be complete: the export reads it. One
    // that could not be written yet (a full disk) is tried once more first.
    std::shared_ptr<RgbaImage> unwritten = originalWritten_ ? nullptr : unwrittenOriginal_;
    const bool ready = MirovaSystem::getInstance() && (originalWritten_ || unwritten);
    const std::string target = QFile::encodeName(path).toStdString();
    const uint64_t generation = originalGeneration_;
    kit::dispatchBackground(kit::QueuePriority::High, [self, ready, unwritten, generation, environment, target, path,
                                                       completion] {
        std::string error = "the unedited photo is not written yet";
        if (ready && unwritten) {
            int code = 0;
            std::string part;
            const std::string originalPath = sessionfiles::originalCachePath();
            const bool kept = writeOriginalCachePart(*unwritten, originalPath, &part, &error, &code) &&
                              commitOriginalCache(part, originalPath, &error, &code);
            if (!kept) {
                qCWarning(lcEditor, "The layered document needs the unedited photo, which cannot be written: %s",
                          error.c_str());
                if (completion) completion(std::nullopt);
                return;
            }
            kit::dispatchMain([self, generation] {
                if (self && generation == self->originalGeneration_ && !self->originalWritten_)
                    self->originalWriteFinished(true, std::string(), 0, nullptr);
            });
        }
        const bool written = ready && MirovaPSDExport::exportToFile(target, environment, &error);
        if (!written) qCDebug(lcEditor, "There was an error writing the PSD (%s)", error.c_str());
        if (completion) completion(written ? std::optional<QString>(path) : std::nullopt);
    });
}
