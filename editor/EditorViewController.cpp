// The editor screen's first half: the engine's life cycle, the frame loop and the touches.

#include "EditorViewController.h"
#include "BrushSizes.h"
#include "kit/LogCategories.h"

#include "sessionfiles.h"

#include "EditorGLView.h"
#include "EventListener.h"
#include "OriginalCacheWriter.h"
#include "PhotoPixels.h"
#include "SessionAutosave.h"
#include "SessionFolderMessage.h"
#include "modes/EditorModeController.h"
#include "modes/MVTabBar.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSPasteboard.h"
#include "MVFadeView.h"
#include "MVLoadingIndicator.h"
#include "MVTopBar.h"
#include "kit/Animate.h"
#include "kit/PhotoDecoder.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/DisplayLink.h"
#include "kit/ImageView.h"
#include "kit/MainWindow.h"
#include "kit/ReducedImage.h"
#include "kit/Screen.h"

#include "gpuworkmark.h"
#include "mirovasystem.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <QDataStream>
#include <QFile>
#include <QGraphicsScene>
#include <QSaveFile>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

namespace {

const QColor kBackground(28, 29, 34);
constexpr double kFadeHeight = 160;
// Colour swatches are never larger than a seventh of a 375-point wide view.
constexpr double kLargestSwatchPoints = 375.0 / 7.0;

// The largest rectangle of the aspect ratio of `aspect` inside `bounds`, centred.
QRectF aspectFitRect(QSizeF aspect, QRectF bounds)
{
    if (aspect.isEmpty()) return bounds;
    const QSizeF fitted = aspect.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

// Where the photo may show inside the view's drawable (area: in the view's points), in
// drawable pixels.
MirovaSystem::FitInsets photoInsets(EditorGLView* gl, const QRectF& area)
{
    const float scale = gl->drawableScale();
    MirovaSystem::FitInsets insets;
    insets.left = int(std::lround(area.left() * scale));
    insets.top = int(std::lround(area.top() * scale));
    insets.right = int(std::lround((gl->size().width() - area.right()) * scale));
    insets.bottom = int(std::lround((gl->size().height() - area.bottom()) * scale));
    return insets;
}

} // namespace

EditorViewController::EditorViewController(QObject* parent)
    : kit::ViewController(parent), document_(std::make_shared<PhotoDocument>())
{
    giveDocumentItsScreen();
    QPointer<EditorViewController> self(this);
    autosave_ = std::make_unique<SessionAutosave>(
        [self](bool begin, std::vector<uint8_t>* part, uint64_t* serial) {
            using Read = SessionAutosave::Read;
            // Only this screen's photo, read with its context current.
            if (!self || !self->engineCurrent()) return Read::Nothing;
            // Reading the GPU's pixels waits for the drawing issued before: a part is read
            // once that drawing is done, the events served meanwhile.
            if (!self->sessionReadDrawn_) self->sessionReadDrawn_ = MirovaSystem::markIssuedWork();
            if (!self->sessionReadDrawn_->passed()) return Read::Wait;
            self->sessionReadDrawn_.reset();
            switch (self->document_->readSession(begin, part, serial)) {
            case PhotoDocument::SessionRead::Nothing: return Read::Nothing;
            case PhotoDocument::SessionRead::More: return Read::More;
            case PhotoDocument::SessionRead::Done: return Read::Done;
            }
            return Read::Nothing;
        });
    // A stroke is stored once it has ended, and its end (or a reset) applied, and not while
    // the photo is saved or exported: reading the session meanwhile would wait for the
    // export's drawing (the screen paused), and its parts would take the interface thread
    // between the save's steps and bands. The session is stored once the save is done.
    autosave_->setSettled([self] {
        const MirovaSystem* engine = MirovaSystem::getInstance();
        return !self || (self->touches_.empty() && !self->paused_ && !self->document_->writingOut() &&
                         !(engine && engine->hasPendingWork()));
    });
    autosave_->setStatusHandler([self](int error) {
        if (self) self->sessionStorageChanged(error);
    });
}

EditorViewController::~EditorViewController()
{
    if (titledWindow_) titledWindow_->setDocumentName(QString());
    abandonEngineBuild();
    destroyMirovaSystem();
}

EditorViewController* EditorViewController::makeFor(const PhotoOpening& opening)
{
    auto* editor = new EditorViewController;
    editor->open(opening);
    return editor;
}

void EditorViewController::open(const PhotoOpening& opening)
{
    if (opening.storedSession) {
        setLoadSavedSession(true);
    } else {
        setSelectedImage(opening.image);
        setSelectedPhotoName(opening.name);
        setSelectedImageThumbnail(opening.thumbnail);
        if (opening.size.isValid()) setSelectedImageSize(opening.size);
        setSelectedPreviewFrame(opening.previewFrame);
        setSelectedSourcePath(opening.sourcePath);
    }
    openingFailed_ = opening.failed;
}

QRectF EditorViewController::visiblePhotoArea()
{
    QRectF area = photoArea(view()->size());
    for (QGraphicsItem* child : view()->childItems()) {
        auto* curtain = dynamic_cast<KSHelpCurtain*>(child);
        if (!curtain || !curtain->isVisible()) continue;
        const double below = std::min(curtain->frame().bottom(), area.bottom() - 1);
        if (below > area.top()) area.setTop(below);
    }
    return area;
}

QRectF EditorViewController::photoArea(const QSizeF& viewSize)
{
    const double top = EditorModeController::topBarHeight;
    const double bottom = EditorModeController::bottomBarHeight + EditorModeController::toolBarHeight;
    return QRectF(0, top, viewSize.width(), std::max(1.0, viewSize.height() - top - bottom));
}

EditorGLView* EditorViewController::glView()
{
    return static_cast<EditorGLView*>(view());
}

kit::View* EditorViewController::loadView()
{
    // The root view is the GL view; the bars and every control lie on top of it.
    auto* gl = new EditorGLView;
    gl->setSize(kit::Screen::size());
    gl->setBackgroundColor(kBackground);

    auto* fade = new MVFadeView(gl);
    auto* topBar = new MVTopBar(gl);
    auto* tabBar = new MVTabBar(EditorModeController::shared().context(), gl);
    mvFadeView_ = fade;
    mvTopBar_ = topBar;
    mvTabBar_ = tabBar;

    QObject::connect(gl, &kit::View::sizeChanged, this, [this] { layoutForSize(); });
    return gl;
}

void EditorViewController::layoutForSize()
{
    kit::View* root = view();
    const QSizeF size = root->size();
    if (mvTopBar_) mvTopBar_->setFrame(QRectF(0, 0, size.width(), MVTopBar::kHeight));
    if (mvTabBar_) {
        const double bar = EditorModeController::bottomBarHeight;
        mvTabBar_->setFrame(QRectF(0, size.height() - bar, size.width(), bar));
    }
    if (mvFadeView_) mvFadeView_->setFrame(QRectF(0, size.height() - kFadeHeight, size.width(), kFadeHeight));
    if (mvLoadingIndicator_) mvLoadingIndicator_->setCenter(root->bounds().center());
    if (tempImageOverlay_) {
        const QRectF fitted = aspectFitRect(selectedImageSize(), photoArea(size));
        tempImageOverlay_->setFrame(fitted);
    }
    // Dialogs stay centred; the help curtain spans the width.
    for (QGraphicsItem* child : root->childItems()) {
        if (auto* dialog = dynamic_cast<KSDialog*>(child)) dialog->setCenter(root->bounds().center());
        if (auto* curtain = dynamic_cast<KSHelpCurtain*>(child)) curtain->setBandWidth(size.width());
    }
    EditorModeController& modes = EditorModeController::shared();
    if (modes.targetView() == root) modes.layoutControls();
    glView()->setNeedsDisplay();
}

void EditorViewController::viewDidLoad()
{
    EditorGLView* gl = glView();
    layoutForSize();
    mvFadeView_->setOpacity(0);

    // The GL view draws only when asked; its draws and touches come here.
    QPointer<EditorViewController> self(this);
    gl->setDrawCallback([this] { drawInRect(); });
    gl->setPartDrawCallback([this](const QRect& within) { return drawPartInRect(within); });
    gl->setTouchSink([this](uintptr_t touch, bool down, QPointF position) { onTouch(touch, down, position); });
    gl->setCancelCallback([this] { touchesCancelled(); });
    gl->setHoverSink([this](bool inside, QPointF position) { return hoverAt(inside, position); });

    mvTopBar_->loadingWithTitle(kit::localized("Loading"));

    kit::Button* back = mvTopBar_->leftButton();
    connect(back, &kit::Button::touchUpInside, this, [this, back] { onBackButtonTap(back); });
    connect(mvTopBar_->helpButton(), &kit::Button::touchUpInside, this, [this] { onHelpButtonTap(); });
    kit::Button* save = mvTopBar_->rightButton();
    connect(save, &kit::Button::touchUpInside, this, [this, save] { onSaveButtonTap(save); });
    // Holding the split button shows the original; letting go, inside or outside, the edit.
    kit::Button* split = mvTopBar_->splitButton();
    connect(split, &kit::Button::touchDown, this, [this] { showOriginal(); });
    connect(split, &kit::Button::touchUp, this, [this] { showEdited(); });

    mvTabBar_->setUserInteractionEnabled(false);

    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    pasteboardObserver_ = kit::ScopedObserver(center, KSPasteboard::kUpdateNotification, nullptr,
                                              [self](const kit::Notification&) {
                                                  kit::dispatchMain([self] {
                                                      if (self) self->kestrovaPasteboard();
                                                  });
                                              });
    // The layered export's progress: nothing to do here.
    psdObserver_ = kit::ScopedObserver(center, "PSDExport", nullptr, [](const kit::Notification&) {});
    backgroundObserver_ =
        kit::ScopedObserver(center, kit::kDidEnterBackgroundNotification, nullptr, [self](const kit::Notification&) {
            if (self && kit::isMainThread()) self->saveLumettaProgress();
        });
}

// --- Appearing ---------------------------------------------------------------------------

void EditorViewController::viewWillAppear(bool)
{
    titledWindow_ = kit::MainWindow::containing(view());
    if (titledWindow_) titledWindow_->setDocumentName(selectedPhotoName());
    setDisplayLinkOn(true);
    if (mvTopBar_ && mvTopBar_->rightButton()) mvTopBar_->rightButton()->setEnabled(true);
}

void EditorViewController::viewWillDisappear(bool)
{
    setDisplayLinkOn(false);
}

void EditorViewController::setPaused(bool paused)
{
    paused_ = paused;
    if (!displayLink_) return;
    if (paused) displayLink_->stop();
    else displayLink_->start();
}

void EditorViewController::setDisplayLinkOn(bool on)
{
    if (on == (displayLink_ != nullptr)) return;
    if (!on) {
        displayLink_.reset();
        return;
    }
    QWidget* window = nullptr;
    if (QGraphicsScene* scene = view()->scene()) {
        if (!scene->views().isEmpty()) window = scene->views().first()->window();
    }
    displayLink_ = std::make_unique<kit::DisplayLink>(window, [this](double timestamp, double) {
        updateDisplay(timestamp);
    });
    // The new link counts from 0: its first tick is a whole step, clamped like any other.
    frameClock_.restart();
    if (!paused_) displayLink_->start();
    if (auto* main = qobject_cast<kit::MainWindow*>(window)) {
        connect(main, &kit::MainWindow::nativePinch, displayLink_.get(),
                [this](Qt::NativeGestureType type, double value, QPointF scenePos) {
                    glView()->routeNativePinch(type, value, scenePos);
                });
    }
}

void EditorViewController::viewDidAppear(bool)
{
    if (MirovaSystem::getInstance() && mvCreated_) return;   // back from a screen pushed over the editor
    if (setupScheduled_ || photoPreparing_) return;
    showPlaceholder();
    // The photo is on the screen before the engine is built: building it takes a while.
    if (tempImageOverlay_ && !MirovaSystem::getInstance()) {
        QPointer<EditorViewController> self(this);
        setupScheduled_ = glView()->runAfterNextFrame([self] {
            if (!self) return;
            self->setupScheduled_ = false;
            self->setupGLKEditImage();
        });
        if (setupScheduled_) return;
    }
    setupGLKEditImage();
}

void EditorViewController::showPlaceholder()
{
    if (tempImageOverlay_) return;
    if (!selectedImageThumbnail_.isNull()) {
        showPlaceholderPicture(selectedImageThumbnail_);
        return;
    }
    // No thumbnail: the photo itself, at the size it takes on the screen. Scaling it smoothly
    // takes tens of milliseconds (more on a busy machine): the first frame shows it sampled
    // pixel by pixel, and the smooth picture replaces it as soon as a worker has made it
    // (preparePhoto).
    const QImage& photo =
        KSPasteboard::shared().pasteImage().isNull() ? selectedImage_ : KSPasteboard::shared().pasteImage();
    if (photo.isNull()) return;
    showPlaceholderPicture(photo.scaled(placeholderSize(photo), Qt::KeepAspectRatio, Qt::FastTransformation));
    placeholderSampled_ = true;
}

QSize EditorViewController::placeholderSize(const QImage& photo)
{
    if (selectedImageSize().isEmpty()) setSelectedImageSize(QSizeF(photo.size()));
    const QSizeF onScreen = aspectFitRect(selectedImageSize(), QRectF(QPointF(0, 0), kit::Screen::size())).size() *
                            kit::Screen::scale();
    return onScreen.toSize().boundedTo(photo.size());
}

void EditorViewController::showPlaceholderPicture(const QImage& picture)
{
    if (picture.isNull()) return;
    if (tempImageOverlay_) {
        if (auto* shown = dynamic_cast<kit::ImageView*>(tempImageOverlay_.data())) shown->setImage(picture);
        return;
    }
    // The thumbnail shown until the engine has drawn: aspect-fill, clipped, on green.
    auto* overlay = new kit::ImageView;
    overlay->setImage(picture);
    overlay->setContentMode(kit::ImageView::ContentMode::AspectFill);
    overlay->setBackgroundColor(Qt::green);
    overlay->setUserInteractionEnabled(false);
    overlay->setAcceptedMouseButtons(Qt::NoButton);
    overlay->setParentItem(view());
    overlay->setFrame(aspectFitRect(selectedImageSize(), photoArea(view()->size())));
    // The lowest subview.
    const QList<QGraphicsItem*> children = view()->childItems();
    for (QGraphicsItem* child : children) {
        if (child != overlay) {
            overlay->stackBefore(child);
            break;
        }
    }
    tempImageOverlay_ = overlay;
}

void EditorViewController::showLoadingIndicator()
{
    if (!mvLoadingIndicator_) {
        auto* indicator = new MVLoadingIndicator(view());
        indicator->setCenter(view()->bounds().center());
        mvLoadingIndicator_ = indicator;
    }
}

void EditorViewController::removeLoadingIndicator()
{
    if (mvLoadingIndicator_) mvLoadingIndicator_->removeFromSuperview();
    mvLoadingIndicator_ = nullptr;
}

// --- Making the engine -------------------------------------------------------------------

bool EditorViewController::engineCurrent()
{
    return MirovaSystem::getInstance() && glView()->makeCurrent();
}

void EditorViewController::setupGLKEditImage()
{
    // The engine lives in the window's GL context; until the window has one, the frame loop
    // asks again.
    if (!glView()->makeCurrent()) {
        setupPending_ = true;
        return;
    }
    setupPending_ = false;
    if (!mvCreated_) mvTopBar_->loadingWithTitle(kit::localized("Loading"));

    // The context is current: the engine's limit is the one its context gives.
    const int maxSide = MirovaSystem::maxRenderSide();
    KSPasteboard& pasteboard = KSPasteboard::shared();
    QImage image = selectedImage_;
    QString source = selectedSourcePath();
    const bool handedOver = !pasteboard.pasteImage().isNull();
    if (handedOver) {
        image = pasteboard.pasteImage();
        source = pasteboard.pasteSourcePath();
    }

    if (loadSavedSession_) {
        loadSavedSession_ = false;
        openNewDocument();
        if (document_->restoreSession(&EventListener::shared())) {
            // The stored session's "original.bin" is the one the engine reads.
            MirovaSystem* engine = MirovaSystem::getInstance();
            originalGeneration_++;
            document_->setOriginalWritten(
                originalCacheMatches(PhotoDocument::originalPath(), engine->width(), engine->height()));
            mvTopBar_->splitButton()->setEnabled(document_->originalWritten());
            engineReady();
        } else {
            showLoadFailure(kit::localized("The last photo could not be restored."),
                            "restoring the stored session failed");
        }
    } else if (!image.isNull()) {
        openNewDocument();
        // The converted pixels are the photo from here on: no decoded copy stays beside
        // the engine's.
        selectedImage_ = QImage();
        pasteboard.clearContents();
        // The metadata travels with the photo: a handed-over photo brings its own (or none).
        if (handedOver || !source.isEmpty()) document_->takeSourceMetadata(source);
        // A photo whose file ended early opens with what decoded, and says so once.
        if (kit::isIncompletePhoto(image) && !incompleteNotice_)
            incompleteNotice_ = (new KSDialog)->showWithText(
                kit::localized("The photo is incomplete: its lower part is grey"), [] {}, KSDialog::Callback(), view());
        preparePhoto(std::move(image), maxSide);
    } else {
        // No photo: the start picture from the bundle, read and decoded off the main thread.
        showLoadingIndicator();
        const QString path = kit::Assets::path("assets/start_picture.jpg");
        QPointer<EditorViewController> self(this);
        kit::dispatchBackground(kit::QueuePriority::Default, [self, path, maxSide] {
            std::string error;
            std::shared_ptr<RgbaImage> pixels = rgbaImageFromFile(path, maxSide, maxSide, &error);
            kit::dispatchMain([self, pixels, error] {
                if (!self) return;
                if (!self->glView()->makeCurrent()) {
                    self->showLoadFailure(kit::localized("The photo could not be opened."), "no GL context");
                    return;
                }
                self->createEngine(pixels, error);
            });
        });
    }
    pasteboard.clearContents();
}

void EditorViewController::preparePhoto(QImage image, int maxSide)
{
    // Converting a large photo for the engine takes tens of milliseconds, and so does the
    // smooth placeholder: both on a worker, the placeholder first so that it shows as soon
    // as it can; the engine is built once the converted photo is back and a frame is shown.
    abandonEngineBuild();
    const uint64_t preparation = ++photoPreparation_;
    photoPreparing_ = true;
    const QSize placeholder = placeholderSampled_ ? placeholderSize(image) : QSize();
    placeholderSampled_ = false;
    QPointer<EditorViewController> self(this);
    kit::dispatchBackground(kit::QueuePriority::High, [self, image = std::move(image), placeholder, preparation,
                                                       maxSide]() mutable {
        if (!placeholder.isEmpty()) {
            const QImage picture = image.scaled(placeholder, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            kit::dispatchMain([self, picture, preparation] {
                if (!self || preparation != self->photoPreparation_ || !self->tempImageOverlay_) return;
                self->showPlaceholderPicture(picture);
            });
        }
        std::string error;
        // The size of the photo's file, which a decoder may already have reduced.
        const QSize source = kit::sourceSizeOf(image);
        // The worker holds the only reference now: the decoded photo is converted where it
        // lies and becomes the engine's pixels.
        std::shared_ptr<RgbaImage> pixels = rgbaImageFromQImage(std::move(image), maxSide, maxSide, &error);
        image = QImage();
        kit::dispatchMain([self, pixels, error, preparation, source] {
            if (!self || preparation != self->photoPreparation_) return;
            const auto build = [self, pixels, error, preparation, source] {
                if (!self || preparation != self->photoPreparation_) return;
                self->photoPreparing_ = false;
                if (!self->glView()->makeCurrent()) {
                    self->showLoadFailure(kit::localized("The photo could not be opened."), "no GL context");
                    return;
                }
                self->createEngine(pixels, error, source);
            };
            if (!self->glView()->runAfterNextFrame(build)) build();
        });
    });
}

void EditorViewController::createEngine(std::shared_ptr<RgbaImage> pixels, const std::string& error, QSize source)
{
    abandonEngineBuild();
    pendingReducedNotice_.clear();
    if (!pixels) {
        showLoadFailure(kit::localized("The photo could not be opened."), error);
        return;
    }
    // The engine refuses a photo it cannot edit and keeps the edit on screen.
    MirovaSystem* begun = MirovaSystem::beginInstance(std::shared_ptr<const RgbaImage>(pixels), &EventListener::shared());
    if (!begun) {
        showLoadFailure(kit::localized("The photo could not be opened."),
                        std::to_string(pixels->width()) + " x " + std::to_string(pixels->height()) +
                            " pixels: the engine refused the photo");
        return;
    }
    engineBuilding_ = begun;
    showingOriginal_ = false;
    // A photo larger than the engine takes was reduced on its way here: said once it shows.
    if (source.isValid() && (source.width() > pixels->width() || source.height() > pixels->height())) {
        pendingReducedNotice_ = kit::localized("Reduced from %1 x %2 to %3 x %4")
                                    .arg(source.width())
                                    .arg(source.height())
                                    .arg(pixels->width())
                                    .arg(pixels->height());
    }
    // The engine holds the photo from here on: its pixels go to the original's file while
    // the engine is built, and are freed once written.
    writeOriginal(std::move(pixels));
    scheduleEngineBuildStep();
}

void EditorViewController::continueEngineBuild()
{
    if (!engineBuilding_) return;
    // The renderer draws a step in its own threads: the next step waits for it without
    // holding the event loop.
    if (buildStepDrawn_ && !buildStepDrawn_->passed()) {
        scheduleEngineBuildStep();
        return;
    }
    buildStepDrawn_.reset();
    if (!glView()->makeCurrent()) {
        abandonEngineBuild();
        showLoadFailure(kit::localized("The photo could not be opened."), "no GL context");
        return;
    }
    // The view it will draw in, as it is now: the build prepares the first frame for it.
    engineBuilding_->expectView(glView()->drawableWidth(), glView()->drawableHeight(),
                                photoInsets(glView(), visiblePhotoArea()));
    if (!engineBuilding_->buildStep()) {
        buildStepDrawn_ = MirovaSystem::markIssuedWork();
        scheduleEngineBuildStep();
        return;
    }
    MirovaSystem* made = engineBuilding_;
    engineBuilding_ = nullptr;
    document_->adoptEngine(made);
    mvTopBar_->splitButton()->setEnabled(document_->originalWritten());
    engineReady();
}

void EditorViewController::scheduleEngineBuildStep()
{
    // What came meanwhile (input, paints, timers) is served before the next step: a timer,
    // not a posted call, so that the event loop goes round between steps.
    QPointer<EditorViewController> self(this);
    QTimer::singleShot(1, Qt::PreciseTimer, this, [self] {
        if (self) self->continueEngineBuild();
    });
}

void EditorViewController::abandonEngineBuild()
{
    // A photo still being prepared is not built.
    ++photoPreparation_;
    photoPreparing_ = false;
    if (!engineBuilding_) return;
    if (isViewLoaded()) glView()->makeCurrent();
    buildStepDrawn_.reset();
    delete engineBuilding_;
    engineBuilding_ = nullptr;
    // The original's file being written was this photo's: it is not put in place.
    ++originalGeneration_;
    originalWriting_ = false;
}

void EditorViewController::engineReady()
{
    noteEdits();
    // What follows a stroke or an undo is done in steps between the window's events.
    MirovaSystem::getInstance()->setWorkInSteps(true);
    // Each tool has the size it had on the last photo.
    BrushSizes::applyTo(*MirovaSystem::getInstance());
    // The engine clears around the photo with the screen's background.
    MirovaSystem::getInstance()->setClearColor(float(kBackground.redF()), float(kBackground.greenF()),
                                               float(kBackground.blueF()));
    removeLoadingIndicator();
    if (failureDialog_) failureDialog_->onAction();
    if (reducedNotice_) reducedNotice_->onAction();   // an earlier photo's
    if (!pendingReducedNotice_.isEmpty()) {
        qCInfo(lcEditor, "EditorViewController: %s", qPrintable(pendingReducedNotice_));
        reducedNotice_ = (new KSDialog)->showWithText(pendingReducedNotice_, [] {}, KSDialog::Callback(), view());
        pendingReducedNotice_.clear();
    }
    glView()->setNeedsDisplay();
    if (!mvCreated_) return;   // the first draw makes the controls (setMvCreated)
    // A new engine replaced the one the controls were set up for: build the strips, the
    // toggles and the look strip (its thumbnails show the photo) again, in the current mode.
    EditorModeController& modes = EditorModeController::shared();
    const unsigned mode = modes.mvCurrentMode();
    modes.reset();
    attachModeController();
    modes.setMvCurrentMode(mode);
    modes.refreshAdjustmentTools();
}

void EditorViewController::writeOriginal(std::shared_ptr<RgbaImage> pixels)
{
    // The split button (before and after) waits for the file; the previous photo's file
    // must not be read for this one meanwhile.
    mvTopBar_->splitButton()->setEnabled(false);
    document_->setOriginalWritten(false);
    originalWriting_ = true;
    document_->keepUnwrittenOriginal(nullptr, {});
    const std::string path = PhotoDocument::originalPath();
    if (!path.empty()) std::remove(path.c_str());
    const uint64_t generation = ++originalGeneration_;
    QPointer<EditorViewController> self(this);
    auto work = [self, pixels = std::move(pixels), path, generation]() mutable {
        std::string part, error;
        int code = 0;
        const bool written = writeOriginalCachePart(*pixels, path, &part, &error, &code);
        if (path.empty()) code = sessionfiles::folderError();
        // The engine holds the photo; this was its last copy outside, kept only when its
        // file could not be written.
        if (written) pixels.reset();
        kit::dispatchMain([self, path, part, written, error, code, generation, pixels] {
            // Only the write for the photo on screen is put in place.
            if (!self || generation != self->originalGeneration_) {
                discardOriginalCachePart(part);
                return;
            }
            std::string commitError = error;
            int commitCode = code;
            const bool ok = written && commitOriginalCache(part, path, &commitError, &commitCode);
            self->originalWriteFinished(ok, commitError, commitCode, ok ? nullptr : pixels);
        });
    };
    if (originalWriteQueue_) originalWriteQueue_(std::move(work));
    else kit::dispatchBackground(kit::QueuePriority::Background, std::move(work));
}

void EditorViewController::originalWriteFinished(bool ok, const std::string& error, int code,
                                                 std::shared_ptr<RgbaImage> pixels)
{
    selectedImage_ = QImage();
    // Loading freed the photo's pixels; what the allocator keeps of them goes back to the
    // system.
    ::malloc_trim(0);
    document_->setOriginalWritten(ok);
    originalWriting_ = false;
    if (!ok) {
        qCWarning(lcEditor, "EditorViewController: the unedited photo was not written: %s", error.c_str());
        // Kept in memory and written when the folder can take it; meanwhile the person
        // hears why before and after, the reset and the layered export wait.
        // The document keeps them; the layered export writes them itself when it comes first.
        QPointer<EditorViewController> self(this);
        const uint64_t generation = originalGeneration_;
        document_->keepUnwrittenOriginal(std::move(pixels), [self, generation] {
            if (self && generation == self->originalGeneration_ && !self->document_->originalWritten())
                self->originalWriteFinished(true, std::string(), 0, nullptr);
        });
        if (document_->unwrittenOriginal()) {
            if (!originalRetry_) {
                originalRetry_ = new QTimer(this);
                originalRetry_->setSingleShot(true);
                connect(originalRetry_, &QTimer::timeout, this, [this] {
                    if (document_->unwrittenOriginal() && !originalWriting_) writeOriginal(document_->unwrittenOriginal());
                });
            }
            originalRetry_->start(autosave_->retryInterval());
        }
        sessionStorageChanged(code ? code : EIO);
    } else {
        document_->keepUnwrittenOriginal(nullptr, {});
        sessionStorageChanged(0);
    }
    // Before and after is offered once the engine is whole too.
    mvTopBar_->splitButton()->setEnabled(ok && !engineBuilding_);
    // A reset asked for meanwhile is asked now.
    if (resetWaitsForOriginal_) {
        resetWaitsForOriginal_ = false;
        removeLoadingIndicator();
        mvModeResetToOriginal();
    }
}

void EditorViewController::sessionStorageChanged(int error)
{
    if (error == 0) {
        // Both the edit and the unedited photo are on disk again.
        if (document_->unwrittenOriginal() || (autosave_ && autosave_->lastError())) return;
        if (!storageProblemTold_) return;
        storageProblemTold_ = 0;
        qCInfo(lcEditor, "EditorViewController: the edit is stored again");
        if (storageNotice_) storageNotice_->onAction();
        return;
    }
    const QString message = sessionFolderMessage(error);
    qCWarning(lcEditor, "EditorViewController: %s", qPrintable(message));
    // Said once until it is over (another cause is said too).
    if (storageProblemTold_ == error || storageNotice_ || !isViewLoaded()) return;
    storageProblemTold_ = error;
    storageNotice_ = (new KSDialog)->showWithText(message, [] {}, KSDialog::Callback(), view());
}

void EditorViewController::showLoadFailure(const QString& message, const std::string& detail)
{
    qCWarning(lcEditor, "EditorViewController: %s (%s)", message.toUtf8().constData(), detail.c_str());
    removeLoadingIndicator();
    // The back button stays usable whatever else the bar hides.
    if (kit::Button* back = mvTopBar_->leftButton()) {
        back->setVisible(true);
        back->setOpacity(1);
        back->setEnabled(true);
    }
    if (failureDialog_) return;
    failureDialog_ = (new KSDialog)->showWithText(message, [] {}, KSDialog::Callback(), view());
    emit photoLoadFailed(message);
    if (openingFailed_) openingFailed_(message);
}

// --- Frame loop and drawing ----------------------------------------------------------------

void EditorViewController::updateDisplay(double timestamp)
{
    if (setupPending_) setupGLKEditImage();
    // A frame presented while a step of the engine's work is being drawn would wait for it:
    // the frame comes once the step is done (the steps are short).
    if (workDrawn_ && !workDrawn_->passed()) return;
    float dt = 0;
    if (!frameClock_.tick(timestamp, &dt)) return;
    if (!engineCurrent()) return;
    const bool changed = MirovaSystem::getInstance()->update(dt);
    if (changed) showEngineFrame();
    noteEdits();
    runEngineWork();
    noteRest(changed);
}

void EditorViewController::noteRest(bool changed)
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    const auto now = std::chrono::steady_clock::now();
    if (changed || engineWorking_ || !touches_.empty() || paused_ || document_->writingOut() || !engine->settled()) {
        restSince_ = now;
        return;
    }
    if (now - restSince_ >= kLetGoAfterRest) engine->letCompositeGoAtRest();
}

void EditorViewController::runEngineWork()
{
    if (engineWorking_ || !MirovaSystem::getInstance() || !MirovaSystem::getInstance()->hasWork()) return;
    engineWorking_ = true;
    // A timer, not a posted call, so that the event loop serves what came meanwhile.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { engineWorkStep(); });
}

void EditorViewController::engineWorkStep()
{
    workDrawn_.reset();
    if (!engineCurrent() || MirovaSystem::getInstance()->workStep()) {
        engineWorking_ = false;
        return;
    }
    QPointer<EditorViewController> self(this);
    if (MirovaSystem::getInstance()->stepDrewNothing()) {
        // Nothing was drawn (the step waits for the engine's worker, or read a band of a
        // file): the next comes after a short pause in which the events are served.
        QTimer::singleShot(4, Qt::PreciseTimer, this, [self] {
            if (self) self->engineWorkStep();
        });
        return;
    }
    workDrawn_ = MirovaSystem::markIssuedWork();
    document_->whenDrawn(workDrawn_, [self] {
        if (self) self->engineWorkStep();
    });
}

void EditorViewController::drawInRect()
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return;
    if (engine->initialized() && !mvCreated_) {
        // The controls are made outside the window's paint.
        QPointer<EditorViewController> self(this);
        kit::dispatchMain([self] {
            if (self && MirovaSystem::getInstance()) self->setMvCreated(MirovaSystem::getInstance()->initialized());
        }, this);
    }
    EditorGLView* gl = glView();
    // The photo fits the area the bars, the strips and a help band leave free.
    engine->refitView(gl->drawableWidth(), gl->drawableHeight(), photoInsets(gl, visiblePhotoArea()));
    engine->colorPicker().largestSwatchSize = float(kLargestSwatchPoints) * gl->drawableScale();
    engine->draw(gl->drawableWidth(), gl->drawableHeight());
    runEngineWork();
}

bool EditorViewController::drawPartInRect(const QRect& within)
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine || !mvCreated_) return false;
    EditorGLView* gl = glView();
    engine->refitView(gl->drawableWidth(), gl->drawableHeight(), photoInsets(gl, visiblePhotoArea()));
    const MirovaSystem::ViewArea area{within.left(), within.top(), within.right() + 1, within.bottom() + 1};
    if (!engine->drawWithin(gl->drawableWidth(), gl->drawableHeight(), area)) return false;
    // A change that reached beyond the part (the hand moved on meanwhile) is shown next.
    MirovaSystem::ViewArea undrawn;
    if (engine->changedViewArea(&undrawn) && !undrawn.empty()) {
        QPointer<EditorViewController> self(this);
        kit::dispatchMain([self] {
            if (self) self->showEngineFrame();
        }, this);
    }
    runEngineWork();
    return true;
}

void EditorViewController::showEngineFrame()
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    MirovaSystem::ViewArea area;
    if (!engine || !engine->changedViewArea(&area)) {
        glView()->display();
        return;
    }
    if (!area.empty()) glView()->setNeedsDisplayIn(QRect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0));
}

void EditorViewController::attachModeController()
{
    EditorModeController& modes = EditorModeController::shared();
    modes.setTargetView(view());
    modes.setDelegate(this);
    // The controls reach the engine with this screen's GL context current.
    QPointer<EditorViewController> self(this);
    modes.setEngineAccess([self]() -> MirovaSystem* {
        return self && self->engineCurrent() ? MirovaSystem::getInstance() : nullptr;
    });
}

void EditorViewController::setMvCreated(bool created)
{
    if (!created || mvCreated_) return;
    mvCreated_ = true;
    removeLoadingIndicator();

    EditorModeController& modes = EditorModeController::shared();
    attachModeController();
    modes.setMvCurrentMode(1);
    modes.showHelpFor(22);

    mvTabBar_->setUserInteractionEnabled(true);

    if (tempImageOverlay_) {
        QPointer<kit::View> overlay = tempImageOverlay_;
        kit::animate(this, {{tempImageOverlay_, "opacity", 0.0}, {mvFadeView_, "opacity", 1.0}}, 1.0, 0,
                     QEasingCurve(QEasingCurve::InOutQuad), [this, overlay] {
                         if (overlay) overlay->removeFromSuperview();
                         tempImageOverlay_ = nullptr;
                     });
    } else {
        mvFadeView_->setOpacity(1);
    }
}

// --- Touches -----------------------------------------------------------------------------

void EditorViewController::onTouch(uintptr_t touch, bool down, QPointF position)
{
    if (down && touches_.insert(touch).second) {
        touchesBegan(touch, position);
    } else if (down) {
        touchesMoved(touch, position);
    } else if (touches_.erase(touch)) {
        touchesEnded(touch, position);
    }
}

bool EditorViewController::hoverAt(bool inside, QPointF position)
{
    if (!touches_.empty() || !engineCurrent()) return false;
    MirovaSystem* engine = MirovaSystem::getInstance();
    const float s = glView()->drawableScale();
    pointer_ = position;
    pointerInside_ = inside;
    engine->hover(inside, float(position.x()) * s, float(position.y()) * s);
    return engine->brushChosen();
}

void EditorViewController::touchesBegan(uintptr_t touch, QPointF position)
{
    if (!engineCurrent()) return;
    if (showingOriginal_) showEdited();
    const float s = glView()->drawableScale();
    MirovaSystem::getInstance()->touchController().handleTouch(touch, true, float(position.x()) * s,
                                                             float(position.y()) * s);
}

void EditorViewController::touchesMoved(uintptr_t touch, QPointF position)
{
    showZoomTouchCurtain(touches_.size(), false);
    if (!engineCurrent()) return;
    const float s = glView()->drawableScale();
    MirovaSystem* engine = MirovaSystem::getInstance();
    engine->touchController().handleTouch(touch, true, float(position.x()) * s, float(position.y()) * s);
    // What the move changed is asked for at once, so that the next frame shows all of it.
    if (engine->needsRedraw()) showEngineFrame();
}

void EditorViewController::touchesEnded(uintptr_t touch, QPointF position)
{
    showZoomTouchCurtain(1, true);
    if (!engineCurrent()) return;
    const float s = glView()->drawableScale();
    MirovaSystem::getInstance()->touchController().handleTouch(touch, false, float(position.x()) * s,
                                                             float(position.y()) * s);
    EditorModeController::shared().refreshTouchesEnded();
    confirmBackButtonAction_ = true;
    noteEdits();
}

void EditorViewController::touchesCancelled()
{
    touches_.clear();
    if (!engineCurrent()) return;
    MirovaSystem::getInstance()->touchController().reset();
}

void EditorViewController::showZoomTouchCurtain(size_t touchCount, bool ended)
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine || !engine->skinTool() || !engine->skinTool()->hasCurrentMode()) return;
    EditorModeController& modes = EditorModeController::shared();
    if (ended) modes.setTouchCount(modes.touchCount() + 1);
    if (touchCount >= 2 && modes.touchCount() >= 2) modes.setTouchZoomed(true);
}

// --- Session and closing ------------------------------------------------------------------

void EditorViewController::saveLumettaProgress()
{
    noteEdits();
    // The photo's metadata is stored with the edit, so the two always belong together.
    autosave_->flush();
}

void EditorViewController::noteEdits()
{
    MirovaSystem* engine = document_->engine();
    if (!engine) return;
    if (engine->serial() != seenEngine_) {
        // A new photo (or a restored session): stored from its first change on.
        seenEngine_ = engine->serial();
        seenEditCount_ = engine->editCount();
        // What was restored is what is stored: nothing to store until it changes.
        autosave_->restart(engine->edited() && engine->editCount() == 0);
        return;
    }
    if (engine->editCount() == seenEditCount_) return;
    seenEditCount_ = engine->editCount();
    autosave_->changed();
}

void EditorViewController::destroyMirovaSystem()
{
    EditorModeController& modes = EditorModeController::shared();
    if (modes.delegate() == this) modes.reset();
    document_->closeEngine();
}

void EditorViewController::openNewDocument()
{
    // The first photo is the one the document already describes.
    if (!documentTaken_) {
        documentTaken_ = true;
        return;
    }
    auto next = std::make_shared<PhotoDocument>();
    next->setName(document_->name());
    next->setSize(document_->size());
    next->setMetadata(document_->metadata());
    next->setSourcePath(document_->sourcePath());
    document_ = std::move(next);
    giveDocumentItsScreen();
}

void EditorViewController::giveDocumentItsScreen()
{
    document_->setAlbumSaver(albumSaver_);
    document_->setLookNameSource([] { return EditorModeController::shared().currentLookAsString().toStdString(); });
    // The engine lives in this screen's GL context; no frame is drawn while the stages of a
    // layered document or the photo being saved render on the GUI thread, and a pause the
    // editor was already in stays. Pauses may overlap (a save during an export): the last one
    // to end restarts the drawing.
    QPointer<EditorViewController> self(this);
    struct Pauses {
        int count = 0;
        bool before = false;
    };
    auto pauses = std::make_shared<Pauses>();
    document_->setRenderContext([self] { return self && self->isViewLoaded() && self->glView()->makeCurrent(); },
                                [self, pauses](bool pause) {
                                    if (!self) return;
                                    if (pause && pauses->count++ == 0) pauses->before = self->paused_;
                                    if (!pause && pauses->count > 0) --pauses->count;
                                    self->setPaused(pauses->count > 0 || pauses->before);
                                });
    // A save or an export waits for the steps this screen drives.
    document_->setWorkSteps([self] {
        if (self) self->runEngineWork();
    });
}

void EditorViewController::setAlbumSaver(AlbumSaver saver)
{
    albumSaver_ = std::move(saver);
    document_->setAlbumSaver(albumSaver_);
}
