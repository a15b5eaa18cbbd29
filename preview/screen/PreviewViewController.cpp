/*
 * Runs the preview screen: the rendered picture above a column of four buttons, each a way out for
 * the photo held in document_. Save writes to the album and returns to the root. Export pushes the
 * export screen with writers built over the shared document. Instagram pushes the square crop.
 * Open in writes a JPEG off the GUI thread and hands it to share_. A valid savedAlassetURL_ turns
 * back and save into a return to the root and blocks export. message_ keeps failures to one dialog
 * at a time.
 */
#include "PreviewViewController.h"
#include "kit/FileProblem.h"
#include "kit/LogCategories.h"

#include "PreviewInstagramViewController.h"
#include "ShareService.h"

#include "PhotoDocument.h"
#include "KSDialog.h"
#include "MVTopBar.h"
#include "kit/Assets.h"
#include "kit/Button.h"
#include "kit/Dispatch.h"
#include "kit/ImageView.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ScreenFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <cstdio>

namespace {

// Colours of the screen and of the buttons; the picture view uses the screen colour as its fill.
const QColor kBackground(28, 29, 34);
const QColor kButtonBackground(39, 42, 49);
const QColor kButtonTitle(248, 248, 248);
constexpr double kCornerRadius = 8;

// The screen's root view, whose two bottom corners can be rounded (clipping its children).
class RoundedRootView : public kit::View {
public:
    // Clipping is on only while there is a radius, so children are cut to the rounded shape;
    // otherwise they draw freely.
    void setBottomCornerRadius(double radius)
    {
        radius_ = radius;
        setFlag(QGraphicsItem::ItemClipsChildrenToShape, radius > 0);
        update();
    }
    double bottomCornerRadius() const { return radius_; }

    QPainterPath shape() const override
    {
        QPainterPath path;
        // A zero or negative radius gives a plain rectangle.
        if (radius_ <= 0) {
            path.addRect(bounds());
            return path;
        }
        const QRectF r = bounds();
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - radius_);
        // Each bottom corner is a quadratic curve with the corner itself as its control point,
        // reaching radius_ along both edges; the top corners stay square.
        path.quadTo(r.bottomRight(), QPointF(r.right() - radius_, r.bottom()));
        path.lineTo(r.left() + radius_, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius_));
        path.closeSubpath();
        return path;
    }

    // Only the shape is filled, so the cut-off corners stay unpainted.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->fillPath(shape(), backgroundColor());
    }

private:
    double radius_ = 0;
};

// Every action button looks the same; the title is localized here, so callers pass the
// untranslated text.
void styleButton(kit::Button* button, const QString& title)
{
    button->setBackgroundColor(kButtonBackground);
    button->setTitle(kit::localized(title));
    button->setTitleColor(kButtonTitle);
    button->setFont(kit::Assets::font("NotoSans", 14));
}

} // namespace

PreviewViewController::PreviewViewController(ShareService& share, QObject* parent)
    : kit::ViewController(parent), share_(share)
{
}

kit::View* PreviewViewController::loadView()
{
    // A RoundedRootView, since setRoundedViewMask and hasRoundedViewMask cast view() to it.
    auto* root = new RoundedRootView;
    root->setSize(kit::Screen::size());
    auto* bar = new MVTopBar(root);
    mvTopBar_ = bar;
    openButton_ = new kit::Button(root);
    saveButton_ = new kit::Button(root);
    exportButton_ = new kit::Button(root);
    instagramButton_ = new kit::Button(root);

    // The bar on top, the four buttons in a column below the picture.
    QPointer<PreviewViewController> self(this);
    auto layout = [self, root] {
        if (!self) return;
        const QSizeF size = root->size();
        self->mvTopBar_->setFrame(QRectF(0, 0, size.width(), MVTopBar::kHeight));
        // The buttons start where the picture ends: the picture runs from kPictureTop for the
        // height less kPictureHeightLess.
        const double top = kPictureTop + size.height() - kPictureHeightLess;
        kit::Button* const buttons[] = {self->openButton_.data(), self->saveButton_.data(),
                                        self->exportButton_.data(), self->instagramButton_.data()};
        // Each button is 44 tall on a 48 pitch, with a margin of 10 at each side; with top at 500
        // they sit at 504, 552, 600 and 648.
        for (int i = 0; i < 4; ++i) buttons[i]->setFrame(QRectF(10, top + 4 + i * 48, size.width() - 20, 44));
        // Null on the first run, before setPreviewImage; after that, every resize refits the
        // picture too.
        if (self->previewView_)
            self->previewView_->setFrame(
                QRectF(0, kPictureTop, size.width(), size.height() - kPictureHeightLess));
    };
    layout();
    // Runs again on each resize of the root; the QPointer check makes it do nothing once the
    // screen is gone.
    QObject::connect(root, &kit::View::sizeChanged, root, layout);
    return root;
}

void PreviewViewController::viewDidLoad()
{
    mvTopBar_->titleLabel()->setText(kit::localized("Preview"));
    view()->setBackgroundColor(kBackground);
    // Of the bar, only the back button is used.
    for (kit::Button* hidden : {mvTopBar_->rightButton(), mvTopBar_->helpButton(), mvTopBar_->splitButton()})
        if (hidden) hidden->setVisible(false);
    styleButton(openButton_, "Open in");
    styleButton(saveButton_, "Save to Photoroll");
    styleButton(exportButton_, "Export to Photoshop");
    styleButton(instagramButton_, "Share to Instagram");

    kit::Button* back = mvTopBar_->leftButton();
    connect(back, &kit::Button::touchUpInside, this, [this, back] { onBackButtonTap(back); });
    connect(openButton_, &kit::Button::touchUpInside, this, [this] { onOpeninTap(); });
    connect(saveButton_, &kit::Button::touchUpInside, this, [this] { onSaveButtonTap(saveButton_); });
    connect(exportButton_, &kit::Button::touchUpInside, this, [this] { onExportTap(); });
    connect(instagramButton_, &kit::Button::touchUpInside, this, [this] { onInstagramTap(); });
}

void PreviewViewController::setPreviewImage(const QImage& image)
{
    previewImage_ = image;
    kit::View* root = view();
    // A new image replaces the previous picture view instead of updating it.
    if (previewView_) previewView_->removeFromSuperview();
    // The whole picture, fitted and centred, on the screen's background.
    auto* picture = new kit::ImageView;
    picture->setImage(image);
    picture->setContentMode(kit::ImageView::ContentMode::AspectFit);
    picture->setBackgroundColor(kBackground);
    // Taps pass through the picture to whatever lies beneath it.
    picture->setUserInteractionEnabled(false);
    picture->setAcceptedMouseButtons(Qt::NoButton);
    picture->setParentItem(root);
    // Sized to the screen here; the layout from loadView refits it whenever the root's size
    // changes.
    picture->setFrame(QRectF(0, kPictureTop, kit::Screen::width(), kit::Screen::height() - kPictureHeightLess));
    // Beneath the bar and the buttons.
    for (QGraphicsItem* child : root->childItems()) {
        if (child != picture) {
            picture->stackBefore(child);
            break;
        }
    }
    previewView_ = picture;
}

void PreviewViewController::viewDidAppear(bool)
{
    setRoundedViewMask();
}

void PreviewViewController::setRoundedViewMask()
{
    // On a pad the corners stay square; elsewhere they are rounded once, on the first appearance.
    if (kit::Screen::isPad()) return;
    auto* root = static_cast<RoundedRootView*>(view());
    if (root->bottomCornerRadius() > 0) return;
    root->setBottomCornerRadius(kCornerRadius);
}

bool PreviewViewController::hasRoundedViewMask() const
{
    // isViewLoaded comes first, so asking never loads the view; view() is non-const, hence the
    // cast.
    return isViewLoaded() && static_cast<RoundedRootView*>(const_cast<PreviewViewController*>(this)->view())
                                     ->bottomCornerRadius() > 0;
}

// --- Actions ---------------------------------------------------------------------------------

void PreviewViewController::onBackButtonTap(kit::Button* sender)
{
    // Disabled at once, so a second tap cannot pop twice.
    if (sender) sender->setEnabled(false);
    kit::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // After an album save, back leads to the root screen instead of the previous one.
    if (savedAlassetURL_.isValid()) navigation->popToRootViewController(true);
    else navigation->popViewController(true);
}

void PreviewViewController::onSaveButtonTap(kit::Button* sender)
{
    kit::NavigationController* navigation = navigationController();
    // Once the photo is saved, this button only leads back to the root.
    if (savedAlassetURL_.isValid()) {
        if (navigation) navigation->popToRootViewController(true);
        return;
    }
    if (!document_) return;
    // Off for as long as the save runs; the callback turns it back on even when the screen is
    // gone.
    if (sender) sender->setEnabled(false);
    QPointer<PreviewViewController> self(this);
    QPointer<kit::Button> button(sender);
    // Held by the callback, so lastSaveFailure can still be read from the document that was saving
    // after the screen is gone.
    std::shared_ptr<PhotoDocument> saving = document_;
    document_->saveToAlbum([self, button, saving](bool saved, const QUrl& asset) {
        if (button) button->setEnabled(true);
        if (!self) return;
        if (!saved) {
            const QString why = saving ? saving->lastSaveFailure() : QString();
            self->message_.show(kit::keptEditFailure(kit::localized("The photo could not be saved"), why), self->view());
            return;
        }
        kit::NavigationController* navigation = self->navigationController();
        if (!navigation) return;
        // Back on the browser, a word on where the photo went: said first, so that a prompt
        // the browser has on its return (the rate prompt) waits until it is answered.
        QString text = kit::localized("Saved to %@");
        text.replace("%@", savedPlaceName(asset));
        (new KSDialog)->showWithText(text, [] {}, KSDialog::Callback(), navigation->viewControllers().front()->view());
        navigation->popToRootViewController(true);
    });
}

void PreviewViewController::onExportTap()
{
    // Export is not offered after an album save.
    if (savedAlassetURL_.isValid()) return;
    kit::NavigationController* navigation = navigationController();
    if (!navigation || !screenFactory_) return;
    kit::ViewController* exportScreen = screenFactory_->instantiate("previewExportVC", "Preview");
    if (!exportScreen) return;
    // The export screen writes this preview's document.
    if (auto* screen = qobject_cast<PreviewExportViewController*>(exportScreen)) screen->setSources(exportSources());
    navigation->pushViewController(exportScreen, true);
}

PreviewExportViewController::Sources PreviewViewController::exportSources() const
{
    PreviewExportViewController::Sources sources;
    sources.previewImage = previewImage_;
    std::shared_ptr<PhotoDocument> document = document_;
    // Without a document, the writer and the saver stay empty.
    if (!document) return sources;
    // The file name is ignored. The shared_ptr keeps the document alive for as long as the export
    // screen holds these sources. Float progress is widened to double, and a missing path becomes
    // the empty string that stands for failure.
    sources.writeDocument = [document](const QString&, const QString& path, std::function<void(double)> progress,
                                       std::function<void(const QString&)> completion) {
        document->writeLayeredDocument(
            path, [progress](float value) { if (progress) progress(value); },
            [completion](const std::optional<QString>& written) { completion(written.value_or(QString())); });
    };
    sources.saveFlatImage = [document](std::function<void(const QString&)> completion) {
        // Whether the save succeeded is dropped; an empty URL gives an empty string.
        document->saveToAlbum([completion](bool, const QUrl& asset) { completion(asset.toString()); });
    };
    return sources;
}

QImage PreviewViewController::finishedPhoto() const
{
    // Renders at the document's full size; without a document the image is null, which callers
    // treat as nothing to do.
    return document_ ? document_->renderImage(document_->size()) : QImage();
}

void PreviewViewController::onInstagramTap()
{
    const QImage image = finishedPhoto();
    // With nothing to crop, or no stack to push onto, the tap is ignored.
    if (image.isNull() || !navigationController()) return;
    auto* crop = new PreviewInstagramViewController(share_);
    crop->setDocument(document_);
    crop->setImageToCrop(image);
    // The full render is what gets cropped; the preview picture serves as its small version.
    crop->setImageToCropThumb(previewImage_);
    navigationController()->pushViewController(crop, true);
}

void PreviewViewController::onOpeninTap()
{
    const QImage image = finishedPhoto();
    if (!image.isNull()) presentActivityViewController(image);
}

void PreviewViewController::presentActivityViewController(const QImage& image)
{
    // The file is named after the photo and carries its metadata, as a saved photo does.
    const QVariantMap metadata = document_ ? document_->resultMetadata(image.size()) : QVariantMap();
    // Off until the write ends, so a tap cannot start a second write.
    if (openButton_) openButton_->setEnabled(false);
    QPointer<PreviewViewController> self(this);
    // A full-size JPEG takes a while: encoded and written off the GUI thread, in place only
    // when complete.
    kit::dispatchBackground(kit::QueuePriority::High, [self, image, metadata] {
        QString why;
        const QString path = writeHandOffJpeg(image, metadata, &why);
        // Back on the GUI thread for the button and the dialogs; self is checked because the
        // screen may have been popped in the meantime.
        kit::dispatchMain([self, path, why] {
            if (!self) return;
            if (self->openButton_) self->openButton_->setEnabled(true);
            if (path.isEmpty()) {
                qCWarning(lcPreview, "PreviewViewController: could not write the photo for another application: %s",
                          qPrintable(why));
                self->message_.show(
                    kit::keptEditFailure(kit::localized("The photo could not be prepared for another application"), why),
                    self->view());
            } else if (!self->share_.openFile(path)) {
                self->message_.show(kit::localized("No application could open the photo."), self->view());
            }
        });
    });
}

bool PreviewViewController::goBack()
{
    // Clicking the back button takes the same path as a tap, disabling and popping included; true
    // reports the press as handled.
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}
