/*
 * Drives the square crop screen. It builds the top bar and share button at load, and on first use
 * builds the square with its background layer, the photo layer inside it and the gesture guide
 * above it, laying all of them out again whenever the root view changes size. Guide gestures
 * update currentScale_, lastScale_ and centerOffset_, and every change goes through
 * setCropImageScale, which asks SquareCrop for the photo layer's frame. crop() is built from the
 * live view size and help band each time, so the geometry follows the layout. Share renders the
 * square and writes it to the hand-off file, or offers to save it to the album through the
 * document.
 */
#include "PreviewInstagramViewController.h"
#include "kit/FileProblem.h"
#include "kit/LogCategories.h"

#include "CropGestureView.h"
#include "PhotoDocument.h"
#include "ShareService.h"

#include "ImageEffects.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "MVTopBar.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Button.h"
#include "kit/Dispatch.h"
#include "kit/ImageView.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {

const QColor kBackground(28, 29, 34);
constexpr double kShareBarHeight = 49;
constexpr int kTapIcon = 3;

// A picture stretched over the view (the photo layer, and the blurred background), which
// leaves every touch to the guide above it.
kit::ImageView* newPictureLayer(QGraphicsItem* parent)
{
    auto* layer = new kit::ImageView(parent);
    layer->setUserInteractionEnabled(false);
    layer->setAcceptedMouseButtons(Qt::NoButton);
    return layer;
}

} // namespace

PreviewInstagramViewController::PreviewInstagramViewController(ShareService& share, QObject* parent)
    : kit::ViewController(parent), share_(share)
{
}

kit::View* PreviewInstagramViewController::loadView()
{
    // The root takes the screen's size; layoutForSize places every child again when that size
    // changes.
    auto* root = new kit::View;
    root->setSize(kit::Screen::size());
    auto* bar = new MVTopBar(root);
    bar->setFrame(QRectF(0, 0, root->size().width(), MVTopBar::kHeight));
    mvTopBar_ = bar;
    // The bar's right button serves as the background switch; layoutForSize gives it its own
    // width.
    backgroundButton_ = bar->rightButton();
    shareButton_ = new kit::Button(root);
    // The connection lives as long as the root, so the controller is checked through a guarded
    // pointer before it is used.
    QPointer<PreviewInstagramViewController> self(this);
    QObject::connect(root, &kit::View::sizeChanged, root, [self] {
        if (self) self->layoutForSize();
    });
    return root;
}

QRectF PreviewInstagramViewController::squareFrame(const QSizeF& screen, double bandBottom)
{
    const QRectF area(0, MVTopBar::kHeight, screen.width(),
                      std::max(1.0, screen.height() - MVTopBar::kHeight - kShareBarHeight));
    // For an area 390 wide from y 50 to 650: side 390, top round(350 − 195) = 155. A band ending
    // at 250.5 moves the top to 251 and leaves the side at 390, since 650 − 251 = 399 still holds
    // it.
    double side = std::floor(std::min(area.width(), area.height()));
    double top = std::round(area.center().y() - side / 2);
    if (bandBottom > top) {
        // The band would cover the square: the square takes the area under the band, as
        // near the middle as it can stand.
        side = std::max(1.0, std::floor(std::min(side, area.bottom() - std::ceil(bandBottom))));
        // The top stays between the band's rounded-up bottom and the lowest place where the square
        // still fits in the area.
        top = std::clamp(std::round(area.center().y() - side / 2), std::ceil(bandBottom), area.bottom() - side);
    }
    return QRectF(std::round(area.center().x() - side / 2), top, side, side);
}

double PreviewInstagramViewController::helpBandBottom()
{
    double bottom = 0;
    // A curtain that has begun hiding no longer counts, so the square can take back its room as
    // soon as the band starts to leave.
    for (QGraphicsItem* child : view()->childItems()) {
        auto* curtain = dynamic_cast<KSHelpCurtain*>(child);
        if (curtain && curtain->isVisible() && !curtain->isHiding()) bottom = std::max(bottom, curtain->frame().bottom());
    }
    return bottom;
}

void PreviewInstagramViewController::layoutForSize()
{
    kit::View* root = view();
    const QSizeF size = root->size();
    mvTopBar_->setFrame(QRectF(0, 0, size.width(), MVTopBar::kHeight));
    if (backgroundButton_) {
        const QRectF place = backgroundButton_->frame();
        // The button is pinned 96 points from the right edge and 92 wide; its height and vertical
        // place stay as the bar set them.
        backgroundButton_->setFrame(QRectF(size.width() - 96, place.y(), 92, place.height()));
    }
    mvTopBar_->fitTitle();
    shareButton_->setFrame(QRectF(10, size.height() - kShareBarHeight + 4, size.width() - 20, 41));
    for (QGraphicsItem* child : root->childItems())
        if (auto* curtain = dynamic_cast<KSHelpCurtain*>(child)) curtain->setBandWidth(size.width());
    // Until the square is built, only the bars and buttons are placed.
    if (!cropRectangle_) return;
    // The photo keeps its place in the square as the square grows or shrinks.
    const double oldSide = cropRectangle_->size().width();
    const QRectF square = squareFrame(size, helpBandBottom());
    // The offset scales with the square: an offset of 30 in a square of 300 becomes 40 in a square
    // of 400.
    if (oldSide > 0) centerOffset_ *= square.width() / oldSide;
    cropRectangle_->setFrame(square);
    if (cropBackground_) cropBackground_->setFrame(cropRectangle_->bounds());
    // The photo's frame is taken from crop(), which uses the same size and band, so it matches the
    // new square.
    if (cropImageLayer_) cropImageLayer_->setFrame(crop().frameFor(currentScale_, centerOffset_));
    if (auto* guide = static_cast<CropGestureView*>(cropMaskGuide_.data())) {
        guide->setFrame(QRectF(0, MVTopBar::kHeight, size.width(), size.height() - MVTopBar::kHeight - kShareBarHeight));
        // The hole is in the guide's coordinates, and the guide starts at the top bar's bottom,
        // hence the shift up.
        guide->setHole(square.translated(0, -MVTopBar::kHeight));
    }
}

void PreviewInstagramViewController::viewDidLoad()
{
    mvTopBar_->titleLabel()->setText(kit::localized("Square crop"));
    view()->setBackgroundColor(kBackground);
    view()->setClipsToBounds(true);
    // Neither help nor split applies here, so both are hidden when the bar has them.
    for (kit::Button* hidden : {mvTopBar_->helpButton(), mvTopBar_->splitButton()})
        if (hidden) hidden->setVisible(false);
    if (backgroundButton_) {
        // Clearing the image lets the title stand alone on the button.
        backgroundButton_->setImage(QImage());
        backgroundButton_->setTitle(kit::localized("Background"));
        backgroundButton_->setTitleColor(QColor(248, 248, 248));
        backgroundButton_->setFont(kit::Assets::font("NotoSans", 12));
        connect(backgroundButton_, &kit::Button::touchUpInside, this, [this] { onBackgroundButtonTap(); });
    }
    shareButton_->setBackgroundColor(QColor(39, 42, 49));
    shareButton_->setTitle(kit::localized("Share"));
    shareButton_->setTitleColor(QColor(248, 248, 248));
    shareButton_->setFont(kit::Assets::font("NotoSans", 14));
    connect(shareButton_, &kit::Button::touchUpInside, this, [this] { onShareButtonTap(); });
    kit::Button* back = mvTopBar_->leftButton();
    connect(back, &kit::Button::touchUpInside, this, [this, back] { onBackButtonTap(back); });
    // One layout at load places the bars and buttons before anything else is built.
    layoutForSize();
}

SquareCrop PreviewInstagramViewController::crop() const
{
    // view() and helpBandBottom are not const, hence the casts; the crop side always follows the
    // current layout.
    const QSizeF size = const_cast<PreviewInstagramViewController*>(this)->view()->size();
    auto* self = const_cast<PreviewInstagramViewController*>(this);
    return SquareCrop(squareFrame(size, self->helpBandBottom()).width(), QSizeF(imageToCrop_.size()));
}

// --- The square and its parts, built on first use -------------------------------------------

kit::View* PreviewInstagramViewController::cropRectangle()
{
    // Built once; later calls return the same square.
    if (cropRectangle_) return cropRectangle_;
    kit::View* root = view();
    auto* square = new kit::View(root);
    square->setFrame(squareFrame(root->size(), helpBandBottom()));
    square->setBackgroundColor(Qt::white);
    // The square takes no input, so touches over it reach the guide.
    square->setUserInteractionEnabled(false);
    square->setAcceptedMouseButtons(Qt::NoButton);
    auto* background = newPictureLayer(square);
    background->setFrame(square->bounds());
    cropRectangle_ = square;
    cropBackground_ = background;
    // Beneath everything on the screen.
    for (QGraphicsItem* child : root->childItems()) {
        if (child != square) {
            square->stackBefore(child);
            break;
        }
    }
    // Runs after cropBackground_ is set, because setCurrentBackround does nothing without that
    // layer, and it shows the white background.
    setCurrentBackround(0);
    // cropRectangle_ is already set, so when the guide asks for the square it gets this one rather
    // than building another.
    cropMaskGuide();
    return square;
}

kit::View* PreviewInstagramViewController::cropMaskGuide()
{
    if (cropMaskGuide_) return cropMaskGuide_;
    kit::View* root = view();
    kit::View* square = cropRectangle();
    // The square's construction builds the guide itself, so a second guide is avoided by checking
    // again.
    if (cropMaskGuide_) return cropMaskGuide_;   // built while the square was
    const QRectF hole = square->frame().translated(0, -MVTopBar::kHeight);
    QPointer<PreviewInstagramViewController> self(this);
    CropGestureView::Handlers handlers;
    // The guide holds these handlers and may outlive the controller, so each one checks the
    // guarded pointer first; this one maps the guide's phases onto GesturePhase one for one.
    handlers.pinch = [self](CropGestureView::Phase phase, double scale) {
        if (!self) return;
        self->onPinchGesture(phase == CropGestureView::Phase::Began ? GesturePhase::Began
                             : phase == CropGestureView::Phase::Changed ? GesturePhase::Changed
                                                                        : GesturePhase::Ended,
                             scale);
    };
    handlers.pan = [self](QPointF step) {
        if (self) self->onPanGesture(step);
    };
    handlers.doubleTap = [self] {
        if (self) self->onDoubleTapGesture();
    };
    auto* guide = new CropGestureView(hole, std::move(handlers), root);
    guide->setFrame(QRectF(0, MVTopBar::kHeight, root->size().width(),
                           root->size().height() - MVTopBar::kHeight - kShareBarHeight));
    // The screen's background colour at 65 % opacity dims everything outside the square.
    guide->setBackgroundColor(QColor(28, 29, 34, int(0.65 * 255)));
    cropMaskGuide_ = guide;
    return guide;
}

kit::View* PreviewInstagramViewController::cropImageLayer()
{
    if (cropImageLayer_) return cropImageLayer_;
    // Created after the square's background layer, so as a later sibling it is drawn above it.
    auto* layer = newPictureLayer(cropRectangle());
    layer->setImage(imageToCrop_);
    cropImageLayer_ = layer;
    return layer;
}

// --- Appearing ---------------------------------------------------------------------------------

void PreviewInstagramViewController::viewWillAppear(bool)
{
    // Starts at the fill scale with no animation, before the screen shows.
    lastScale_ = currentScale_ = crop().fillScale();
    setCropImageScale(currentScale_, centerOffset_, false);
}

void PreviewInstagramViewController::viewDidAppear(bool)
{
    // The help band stands above the square: the square makes room for it while it shows,
    // and takes the room back when it leaves.
    auto* curtain = new KSHelpCurtain;
    curtain->showWithText(
        kit::localized("Adjust with double-click, Ctrl + wheel and drag. Switch backgrounds from top right."), kTapIcon,
        view());
    QPointer<PreviewInstagramViewController> self(this);
    QPointer<KSHelpCurtain> band(curtain);
    auto makeRoom = [self, band] {
        if (band) band->hideCurtain();
        if (self) self->layoutForSize();
    };
    curtain->setOnDismiss(makeRoom);
    curtain->setOnExpire(makeRoom);
    // Laying out right away moves the square below the band just shown.
    layoutForSize();
    // Then the photo animates from the fill scale to the fit scale.
    lastScale_ = currentScale_ = crop().fitScale();
    setCropImageScale(currentScale_, centerOffset_, true);
    // A trackpad's pinch reaches the square through the main window.
    if (QGraphicsScene* scene = view()->scene(); !pinchConnected_ && scene && !scene->views().isEmpty()) {
        if (auto* window = qobject_cast<kit::MainWindow*>(scene->views().first()->window())) {
            pinchConnected_ = true;
            QPointer<CropGestureView> guide = static_cast<CropGestureView*>(cropMaskGuide());
            // The guide is the connection's context, and the lambda still checks it through the
            // guarded pointer.
            connect(window, &kit::MainWindow::nativePinch, guide,
                    [guide](Qt::NativeGestureType type, double value, QPointF) {
                        if (guide) guide->nativePinch(type, value);
                    });
        }
    }
}

void PreviewInstagramViewController::viewDidDisappear(bool)
{
    // Only the layers' images are cleared; imageToCrop_ and imageToCropThumb_ keep theirs.
    if (cropImageLayer_) static_cast<kit::ImageView*>(cropImageLayer_.data())->setImage(QImage());
    if (cropBackground_) static_cast<kit::ImageView*>(cropBackground_.data())->setImage(QImage());
}

// --- Buttons -----------------------------------------------------------------------------------

void PreviewInstagramViewController::onBackButtonTap(kit::Button* sender)
{
    // Disabled at once, so further taps cannot ask for another pop.
    if (sender) sender->setEnabled(false);
    if (navigationController()) navigationController()->popViewController(true);
}

void PreviewInstagramViewController::onBackgroundButtonTap()
{
    // Cycles white (0), black (1), blurred (2), then white again.
    setCurrentBackround((currentBackround_ + 1) % 3);
}

void PreviewInstagramViewController::onShareButtonTap()
{
    shareToInstagram(getImageFromCrop());
}

void PreviewInstagramViewController::setCurrentBackround(unsigned background)
{
    currentBackround_ = background;
    auto* layer = static_cast<kit::ImageView*>(cropBackground_.data());
    // Without the background layer only the index is stored.
    if (!layer) return;
    // Clears the blurred image so a plain colour shows through.
    layer->setImage(QImage());
    if (background == 0) {
        layer->setBackgroundColor(Qt::white);
    } else if (background == 1) {
        layer->setBackgroundColor(Qt::black);
    } else if (background == 2) {
        // The thumbnail, blurred once for the rest of the screen's life, stretched over the
        // square. The blur takes a moment: it is made off the GUI thread.
        if (blurBackroundCreated_) {
            // After the first blur, imageToCropThumb_ holds the blurred thumbnail, so it is shown
            // directly.
            layer->setImage(imageToCropThumb_);
        } else if (!blurring_) {
            blurring_ = true;
            // The thumbnail's pixels are screen pixels: said so, the blur's canvas is no larger.
            QImage thumb = imageToCropThumb_;
            thumb.setDevicePixelRatio(kit::Screen::scale());
            QPointer<PreviewInstagramViewController> self(this);
            kit::dispatchBackground(kit::QueuePriority::High, [self, thumb] {
                const QImage blurred = ImageEffects::applyBlurWithRadius(thumb, kBlurRadius, 1, std::nullopt, 1.8);
                kit::dispatchMain([self, blurred] {
                    if (!self) return;
                    self->blurring_ = false;
                    self->blurBackroundCreated_ = true;
                    self->imageToCropThumb_ = blurred;
                    // The blur is shown only if the blurred background is still chosen when it
                    // arrives.
                    if (self->currentBackround_ == 2 && self->cropBackground_)
                        static_cast<kit::ImageView*>(self->cropBackground_.data())->setImage(blurred);
                });
            });
        }
    }
}

// --- Gestures ----------------------------------------------------------------------------------

void PreviewInstagramViewController::onPinchGesture(GesturePhase phase, double gestureScale)
{
    // The pinch adds its change to the scale it started from: lastScale_ 0.8 with a gesture scale
    // of 1.25 gives 1.05, within SquareCrop's limits.
    const double s = SquareCrop::pinchScale(lastScale_, gestureScale);
    if (phase == GesturePhase::Ended) {
        // Ended carries the same scale as the last Changed, so the layer is already there; only
        // the base for the next pinch moves.
        currentScale_ = lastScale_ = s;
        return;
    }
    currentScale_ = s;
    setCropImageScale(s, centerOffset_, false);
}

void PreviewInstagramViewController::onPanGesture(QPointF translation)
{
    // The pan is clamped against the photo layer's size as shown.
    centerOffset_ = crop().pannedOffset(centerOffset_, translation, cropImageLayer()->size());
    setCropImageScale(currentScale_, centerOffset_, false);
}

void PreviewInstagramViewController::onDoubleTapGesture()
{
    // A double tap recentres the photo and toggles between the fill and fit scales.
    centerOffset_ = QPointF();
    const double scale = crop().doubleTapScale(lastScale_);
    lastScale_ = currentScale_ = scale;
    setCropImageScale(scale, centerOffset_, true);
}

void PreviewInstagramViewController::setCropImageScale(double scale, QPointF offset, bool animated)
{
    kit::View* layer = cropImageLayer();
    const QRectF frame = crop().frameFor(scale, offset);
    // Gestures set the frame directly; appearing and double taps animate it over 0.25 s.
    if (!animated) {
        layer->setFrame(frame);
        return;
    }
    kit::animate(layer, {{layer, "pos", frame.topLeft()}, {layer, "size", frame.size()}}, 0.25, 0,
                 QEasingCurve(QEasingCurve::InOutQuad));
}

// --- Rendering and sharing -------------------------------------------------------------------

QImage PreviewInstagramViewController::getImageFromCrop()
{
    QElapsedTimer timer;
    timer.start();
    // Builds the square and its layers if they don't exist yet.
    kit::View* square = cropRectangle();
    const auto* photo = static_cast<kit::ImageView*>(cropImageLayer());
    // The square as shown, at the photo's own resolution: one pixel of the photo to one of
    // the result (fewer when the square holds more than the photo's shorter side).
    const SquareCrop geometry = crop();
    // A 4000 × 3000 photo in a 300-point square at scale 1 with no offset gives 10 photo pixels a
    // point, a square from (500, 0) sized 3000 in the photo, a 3000-pixel output, k = 1 and a
    // scale of 10.
    const int pixels = geometry.outputSide(currentScale_, centerOffset_);
    const QRectF inPhoto = geometry.squareInPhoto(currentScale_, centerOffset_);
    const double k = pixels / inPhoto.width();
    const double scale = pixels / square->bounds().width();
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The background is drawn in square points, scaled up to output pixels and clipped to the
    // square.
    painter.scale(scale, scale);
    painter.setClipRect(square->bounds());
    const auto* background = static_cast<kit::ImageView*>(cropBackground_.data());
    painter.fillRect(square->bounds(), background->backgroundColor());
    if (!background->image().isNull()) painter.drawImage(square->bounds(), background->image());
    if (!photo->image().isNull()) {
        // The photo is placed in photo pixels times k instead, with the square's corner in the
        // photo moved to the origin; in the example above it is drawn at (−500, 0), 4000 × 3000.
        painter.resetTransform();
        const QSizeF size = QSizeF(photo->image().size()) * k;
        painter.drawImage(QRectF(-inPhoto.topLeft() * k, size), photo->image());
    }
    painter.end();
    qCDebug(lcPreview, "Render instagram image benchmark: %g s", timer.nsecsElapsed() / 1e9);
    return image;
}

void PreviewInstagramViewController::shareToInstagram(const QImage& image)
{
    // When no application takes the scheme, the square is offered for the album instead.
    if (!share_.canOpenScheme("instagram")) {
        qCDebug(lcPreview, "Instagram not found");
        // No program takes the square here: it can go to the album instead.
        QPointer<PreviewInstagramViewController> self(this);
        message_.offer(kit::localized("Instagram not found"), kit::localized("Save square"),
                       [self, image] {
                           if (self) self->saveSquareToAlbum(image);
                       },
                       view());
        return;
    }
    const QString path = handOffPath(kHandOffFileName);
    QString why;
    // On failure writeHandOffPng gives its reason in why, which the message includes.
    if (!writeHandOffPng(image, path, &why)) {
        qCDebug(lcPreview, "shareToInstagram failed to save at path %s", qPrintable(path));
        message_.show(kit::keptEditFailure(kit::localized("The square could not be saved for Instagram"), why), view());
        return;
    }
    // The file was written but no application took it, which is said too.
    if (!share_.openFile(path)) message_.show(kit::localized("Instagram could not be opened."), view());
}

void PreviewInstagramViewController::saveSquareToAlbum(const QImage& image)
{
    // Without a document nothing is saved and nothing is said.
    if (!document_) return;
    QPointer<PreviewInstagramViewController> self(this);
    // The callback keeps its own reference, so the failure reason comes from the document that did
    // the save, even if document_ changes.
    std::shared_ptr<PhotoDocument> saving = document_;
    document_->saveImageToAlbum(image, [self, saving](bool saved, const QUrl& asset) {
        if (!self) return;
        if (!saved) {
            const QString why = saving ? saving->lastSaveFailure() : QString();
            self->message_.show(kit::keptEditFailure(kit::localized("The square could not be saved"), why), self->view());
            return;
        }
        QString text = kit::localized("Square saved to %@");
        // The place the asset went replaces the "%@" in the localized text.
        text.replace("%@", savedPlaceName(asset));
        self->message_.show(text, self->view());
    });
}

bool PreviewInstagramViewController::goBack()
{
    // Clicking the bar's left button runs the same path as a tap; the press counts as handled
    // either way.
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}
