#pragma once
// The full-screen editor. It owns the GL view in which the engine draws, opens the photo
// it is given (or the stored session) as a PhotoDocument, builds the one engine object for
// it, drives the engine once per display frame, forwards every touch on the photo to the
// engine's touch controller, and gives the mode controller the view in which the tool
// strips live. The photo's facts, its stored session and its ways out are the document's:
// the preview it opens holds the same document.
//
// The engine is never kept: every step asks MirovaSystem::getInstance and does nothing
// engine-related without one. Every engine call runs with the window's GL context
// current.
//
// EditorViewController.cpp holds the opening of the photo and the building of its engine,
// the frame loop and the touches; EditorViewControllerActions.cpp the buttons, dialogs,
// help curtains and the results, which it asks of the document.

#include "NotificationCenter.h"
#include "kit/ViewController.h"
#include "modes/MVModeControllerDelegate.h"
#include "modes/MVTabBar.h"

#include "FrameClock.h"
#include "PhotoDocument.h"
#include "PhotoOpening.h"
#include "mirovasystem.h"
#include "KSDialog.h"
#include "MVFadeView.h"
#include "MVLoadingIndicator.h"
#include "MVTopBar.h"
#include "kit/Label.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QUrl>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class EditorGLView;
class SessionAutosave;
class Fbo;
class GpuWorkMark;
class RgbaImage;

namespace kit {
class Button;
class DisplayLink;
class MainWindow;
class View;
}

class EditorViewController : public kit::ViewController, public MVModeControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kHelpCurtainTag = 5050;

    explicit EditorViewController(QObject* parent = nullptr);
    ~EditorViewController() override;

    // An editor for the photo (or the stored session) a screen opens; the editor takes it
    // as it is pushed.
    static EditorViewController* makeFor(const PhotoOpening& opening);
    // Gives the editor the photo to open, with the way to tell its opener of a failure.
    void open(const PhotoOpening& opening);

    // Set by the screen that pushes the editor.
    QImage selectedImage() const { return selectedImage_; }
    void setSelectedImage(const QImage& image) { selectedImage_ = image; }
    QImage selectedImageThumbnail() const { return selectedImageThumbnail_; }
    void setSelectedImageThumbnail(const QImage& image) { selectedImageThumbnail_ = image; }
    // The photo opened here (a new one for each photo the editor takes); the preview and
    // every way out of the edit hold it.
    PhotoDocument* document() const { return document_.get(); }
    std::shared_ptr<PhotoDocument> sharedDocument() const { return document_; }
    // The document's facts, as the screen that pushes the editor gives them.
    // The photo's pixel size; while an engine exists, the engine's (stored here too).
    QSizeF selectedImageSize() { return document_->size(); }
    void setSelectedImageSize(const QSizeF& size) { document_->setSize(size); }
    QRectF selectedPreviewFrame() const { return selectedPreviewFrame_; }
    void setSelectedPreviewFrame(const QRectF& frame) { selectedPreviewFrame_ = frame; }
    // The metadata of the photo being edited (PhotoMetadata's dictionary; empty: none).
    QVariantMap selectedMetadata() const { return document_->metadata(); }
    void setSelectedMetadata(const QVariantMap& metadata) { document_->setMetadata(metadata); }
    // The file the selected image was read from (empty: none). When the editor takes the
    // photo, the file's metadata (and name) is read into selectedMetadata, off the
    // interface thread; a handed-over image brings its own source from the pasteboard.
    QString selectedSourcePath() const { return document_->sourcePath(); }
    void setSelectedSourcePath(const QString& path) { document_->setSourcePath(path); }
    // The photo's name for the window title ("" when it has none).
    QString selectedPhotoName() const { return document_->name(); }
    void setSelectedPhotoName(const QString& name) { document_->setName(name); }
    bool loadSavedSession() const { return loadSavedSession_; }
    void setLoadSavedSession(bool load) { loadSavedSession_ = load; }

    EditorGLView* glView();
    // Where the fitted photo lies in a view of this size: the area the top bar, the tool
    // strip and the tab bar leave free.
    static QRectF photoArea(const QSizeF& viewSize);
    // The same, less a help band shown under the top bar: the band never covers the photo.
    QRectF visiblePhotoArea();
    MVTopBar* mvTopBar() const { return mvTopBar_; }
    MVTabBar* mvTabBar() const { return mvTabBar_; }
    MVFadeView* mvFadeView() const { return mvFadeView_; }
    MVLoadingIndicator* loadingIndicatorIfShown() const { return mvLoadingIndicator_; }
    kit::View* tempImageOverlay() const { return tempImageOverlay_; }
    // Whether an engine for a new photo is being built (the photo's placeholder shows), from
    // the photo's preparation (scaled for the placeholder, converted) until it is whole.
    bool engineBeingBuilt() const { return photoPreparing_ || engineBuilding_ != nullptr; }
    bool mvCreated() const { return mvCreated_; }
    bool confirmBackButtonAction() const { return confirmBackButtonAction_; }
    // The message that the photo was reduced to the largest side the engine takes, while it
    // is shown (shown once, when the engine for such a photo is ready).
    KSDialog* reducedNotice() const { return reducedNotice_; }
    // True once "original.bin" of the current engine's photo is complete on disk.
    bool originalWritten() const { return document_->originalWritten(); }
    bool prefersStatusBarHidden() const { return true; }

    // Appearing and disappearing (the navigation controller calls these).
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The application resigns (YES) or regains (NO) the active state.
    void setPaused(bool paused);

    // Makes the engine for the photo (or restores the session); see the .cpp.
    void setupGLKEditImage();
    // One display-link tick: timestamp in seconds of the link's clock.
    void updateDisplay(double timestamp);
    // Draws into the GL view's bound drawable (the GL view's draw callback).
    void drawInRect();
    // The part of the frame within `within` (drawable pixels), when the engine can draw a
    // part alone; false when it draws only whole frames now.
    bool drawPartInRect(const QRect& within);
    // Asks the view for the engine's next frame: a part of it where only that part changes.
    void showEngineFrame();
    void setMvCreated(bool created);
    // Stores the session now (leaving, quitting): what the autosave has not stored yet.
    void saveLumettaProgress();
    void destroyMirovaSystem();
    // Keeps the stored session current after each change to the edit.
    SessionAutosave* sessionAutosave() const { return autosave_.get(); }
    // The message that the session folder cannot be used, while it is shown.
    KSDialog* storageNotice() const { return storageNotice_; }

    // Touches on the photo, positions in the view's points.
    void touchesBegan(uintptr_t touch, QPointF position);
    void touchesMoved(uintptr_t touch, QPointF position);
    void touchesEnded(uintptr_t touch, QPointF position);
    void touchesCancelled();
    // The mouse rests over the photo (inside) or left it: the brush ring follows it.
    // Returns whether a press there would paint.
    bool hoverAt(bool inside, QPointF position);

    // Buttons (Actions).
    void onBackButtonTap(kit::Button* sender);
    // The back button's press while it is enabled (asking first when an edit would be lost).
    bool goBack() override;
    bool undoLastStep() override;
    // The [ and ] keys: the chosen brush one step smaller (negative) or larger, its outline
    // shown at the new size with its diameter in photo pixels for a moment. False when no
    // brush is chosen.
    bool stepBrushSize(int steps);
    // The readout of the brush's size (made on the first step; transparent once faded).
    kit::Label* brushSizeLabel() const { return brushSizeLabel_; }
    void onHelpButtonTap();
    void showOriginal();
    void showEdited();
    bool isShowingOriginal() const { return showingOriginal_; }
    void openHelpDialogWithType(unsigned type);

    // MVModeControllerDelegate.
    void mvNeedsToDraw() override;
    void mvModeChanged(unsigned mode) override;
    void mvModeResetToOriginal() override;
    void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon) override;
    void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon, unsigned video) override;

    // "KSPasteBoardUpdate": offer the handed-over image.
    void kestrovaPasteboard();
    KSDialog* handOverDialog() const { return handOverDialog_; }
    // What taking the handed-over image would do, naming the file that comes in and the
    // photo (and edit) it replaces: the second line of the question.
    QString handOverConsequence() const;
    // The notice shown over a photo whose file ended early, while it is up.
    KSDialog* incompleteNotice() const { return incompleteNotice_; }

    // Results: the document's, asked through the editor by the names the screens know.
    using ImageCompletion = PhotoDocument::ImageCompletion;
    using SaveCompletion = PhotoDocument::SaveCompletion;
    using PSDCompletion = PhotoDocument::LayeredCompletion;
    using AlbumSaver = PhotoDocument::AlbumSaver;
    // Makes the preview screen for a preview picture of the document.
    using PreviewMaker =
        std::function<kit::ViewController*(const QImage& previewImage, std::shared_ptr<PhotoDocument> document)>;
    // Set by the editor's creator, and handed to every document it opens. Unset, saving
    // fails with a message and the save button does nothing.
    void setAlbumSaver(AlbumSaver saver);
    void setPreviewMaker(PreviewMaker maker) { previewMaker_ = std::move(maker); }
    // Runs the writing of the unedited photo's file off the interface thread: the shared
    // background pool unless set (tests hold the work to see the screen before it is done).
    using WorkQueue = std::function<void(std::function<void()> work)>;
    void setOriginalWriteQueue(WorkQueue queue) { originalWriteQueue_ = std::move(queue); }

    void onSaveButtonTap(kit::Button* sender);
    void slideToPreview();
    // The full-size photo into the album "Lumetta"; the completion runs also when no image
    // could be made or nothing can save (NO). A successful save counts towards the rate prompt.
    // The photo is drawn while the interface goes on: the completion comes from a later turn of
    // the event loop, except when nothing can save or there is no photo (at once).
    void saveImageWithCompletion(const SaveCompletion& completion);
    // Why the last album save failed, in the person's words (the document's answer).
    QString lastSaveFailure() const;
    // Writes the layered document to path on a high-priority worker (the name is not used).
    // Refused (completion with none) while the unedited photo is not yet on disk.
    void savePSDWithFilename(const QString& name, const QString& path, PSDCompletion completion);
    void getImageWithSize(QSizeF size, const ImageCompletion& completion);
    void getImageWithCompletion(const ImageCompletion& completion);

    // Two facilities that nothing in the program calls.
    // Small pictures (at most 180 x 180, the photo's aspect) of the base, clean and detail
    // layers of the layered export and of the finished photo, named "Base", "Clean",
    // "Detail" and "Frequency" in the same order; the completion runs only when all four exist.
    using LayerThumbsCompletion = std::function<void(const QList<QImage>& images, const QStringList& names)>;
    void getLayerThumbsWithCompletion(const LayerThumbsCompletion& completion);
    // Removes "original.bin" from the temporary folder and from the application's documents
    // folder, where they exist.
    void clearOriginalCache();
    QSizeF maxSizeForSize(QSizeF size) const { return PhotoDocument::maxSizeForSize(size); }
    // The target's pixels as an R, G, B, A image of the size s (redrawn through
    // "assets/shaders/fliprb.glsl" when s differs from the target's size); deletes the target.
    QImage UIImageFromFboDestroy(Fbo* target, QSizeF s) const;

signals:
    // The help screen with a help index (0: every item); the application shell presents it.
    void helpDialogRequested(unsigned type);
    // The photo (or the stored session) could not be opened; the message says why.
    void photoLoadFailed(const QString& message);

protected:
    kit::View* loadView() override;
    void viewDidLoad() override;

private:
    void setDisplayLinkOn(bool on);
    // Gives the shared mode controller this screen's view, this screen as its delegate and
    // the way to the engine.
    void attachModeController();
    // Lays the bars, controls, dialogs and curtain out for the view's size (at load and on
    // every resize of the window).
    void layoutForSize();
    void showPlaceholder();
    // Shows the picture as the placeholder, or in place of the one shown.
    void showPlaceholderPicture(const QImage& picture);
    QSize placeholderSize(const QImage& photo);
    // maxSide: the largest side the engine takes (asked with the context current).
    void preparePhoto(QImage image, int maxSide);
    void showLoadingIndicator();
    void removeLoadingIndicator();
    // Makes the engine for the photo in steps, one per turn of the event loop, so input and
    // painting go on while it is built (the photo's placeholder stays on screen meanwhile).
    // source: the upright size of the photo's file; a larger one than the pixels' is told.
    void createEngine(std::shared_ptr<RgbaImage> pixels, const std::string& error, QSize source = QSize());
    void continueEngineBuild();
    void scheduleEngineBuildStep();
    // Drops an engine still being built (a newer photo came, or the screen goes).
    void abandonEngineBuild();
    // The engine's work left after a change (a stroke, an undo), a step per turn of the event
    // loop, each once the GPU has drawn the one before: input and frames go on meanwhile.
    void runEngineWork();
    void engineWorkStep();
    bool engineWorking_ = false;
    std::shared_ptr<GpuWorkMark> workDrawn_;   // the step being drawn, done when passed
    std::unique_ptr<GpuWorkMark> sessionReadDrawn_;   // drawing issued before the autosave's next read
    // A moment with nothing changing, no touch and no save or export going on, the engine
    // lets its full-size recombination go (MirovaSystem::letCompositeGoAtRest).
    void noteRest(bool changed);
    static constexpr std::chrono::milliseconds kLetGoAfterRest{3000};
    std::chrono::steady_clock::time_point restSince_ = std::chrono::steady_clock::now();
    void writeOriginal(std::shared_ptr<RgbaImage> pixels);
    void originalWriteFinished(bool ok, const std::string& error, int code, std::shared_ptr<RgbaImage> pixels);
    void engineReady();
    void showLoadFailure(const QString& message, const std::string& detail);
    // A new document for a photo taken in place of the one opened here (the name and the
    // way to the library stay).
    void openNewDocument();
    // Gives the document this screen's render context, its look and the way to the library.
    void giveDocumentItsScreen();
    // Tells the autosave when the engine's edit changed (called each frame and touch end).
    void noteEdits();
    // The session folder failed (an errno) or works again (0): said over the editor.
    void sessionStorageChanged(int error);
    void onTouch(uintptr_t touch, bool down, QPointF position);
    void showZoomTouchCurtain(size_t touchCount, bool ended);
    bool engineCurrent();

    std::shared_ptr<PhotoDocument> document_;
    bool documentTaken_ = false;   // the document holds a photo taken here
    QImage selectedImage_;
    QImage selectedImageThumbnail_;
    QRectF selectedPreviewFrame_;
    QPointer<kit::MainWindow> titledWindow_;
    bool loadSavedSession_ = false;

    QPointer<MVTopBar> mvTopBar_;
    QPointer<MVTabBar> mvTabBar_;
    QPointer<MVFadeView> mvFadeView_;
    QPointer<MVLoadingIndicator> mvLoadingIndicator_;
    QPointer<kit::View> tempImageOverlay_;
    QPointer<kit::Label> brushSizeLabel_;
    QPointer<QAbstractAnimation> brushSizeFade_;
    QPointF pointer_;         // where the mouse last rested over the photo, in the view's points
    bool pointerInside_ = false;
    QPointer<KSDialog> handOverDialog_;
    QPointer<KSDialog> failureDialog_;
    QPointer<KSDialog> incompleteNotice_;
    QPointer<KSDialog> reducedNotice_;
    QPointer<KSDialog> storageNotice_;
    int storageProblemTold_ = 0;   // the errno last said about the session folder (0: none)
    std::unique_ptr<SessionAutosave> autosave_;
    uint64_t seenEngine_ = 0;   // the serial of the engine whose edits are followed
    uint64_t seenEditCount_ = 0;
    QTimer* originalRetry_ = nullptr;
    QString pendingReducedNotice_;   // told when the engine being built is ready
    AlbumSaver albumSaver_;
    PreviewMaker previewMaker_;
    std::function<void(const QString&)> openingFailed_;
    WorkQueue originalWriteQueue_;

    std::unique_ptr<kit::DisplayLink> displayLink_;
    FrameClock frameClock_;
    bool paused_ = false;
    bool mvCreated_ = false;
    bool confirmBackButtonAction_ = false;
    bool setupPending_ = false;
    bool setupScheduled_ = false;   // the engine is built after the placeholder's first frame
    bool originalWriting_ = false;
    bool resetWaitsForOriginal_ = false;
    bool showingOriginal_ = false;
    uint64_t originalGeneration_ = 0;
    // The engine being built in steps, not yet the instance.
    MirovaSystem* engineBuilding_ = nullptr;
    bool photoPreparing_ = false;
    bool placeholderSampled_ = false;   // the placeholder shown is the photo sampled, not smoothed
    uint64_t photoPreparation_ = 0;   // a preparation that comes back after another began is dropped
    std::unique_ptr<GpuWorkMark> buildStepDrawn_;   // the last step's drawing, done when passed
    std::set<uintptr_t> touches_;

    kit::ScopedObserver pasteboardObserver_;
    kit::ScopedObserver psdObserver_;
    kit::ScopedObserver backgroundObserver_;
};
