/*
 * Shows the watermark renderer's output in a scrolling grid and stamps a watermark into a chosen
 * photo. WatermarkGridLayout places the cells from a side the controller sets, and cellForItem
 * asks the shared renderer for a layer sized to each cell. A chosen file is read by
 * readPickedPhoto, then didFinishPickingImage runs it through createWatermark. createWatermark
 * lays the rendered stamp over the photo as sublayers and flattens them with imageFromLayer. The
 * result goes into a lazily made preview view and then to the photo saver, and every outcome ends
 * in photoSaved with an empty text or the reason.
 */
#include "WatermarkViewController.h"
#include "kit/LogCategories.h"

#include "MVTopBar.h"
#include "WatermarkRenderer.h"
#include "kit/Assets.h"
#include "kit/ImageView.h"
#include "kit/Screen.h"
#include "KSPasteboard.h"
#include "PhotoSideLimit.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QColor kCellGrey = QColor::fromRgbF(34 / 255.0, 34 / 255.0, 34 / 255.0);
const QColor kDarkGrey(85, 85, 85);
// Below this smaller side (in points) the stamp's type would be under 3 points high.
constexpr double kSmallestStampedSide = 125;
// The width the top bar gives each of its outer buttons.
constexpr double kSideButton = 44;

} // namespace

// --- WatermarkGridLayout --------------------------------------------------------------------

void WatermarkGridLayout::prepare(double width, const QVector<int>& itemsPerSection)
{
    width_ = width;
    // Only the first section is counted; value(0) gives 0 when no sections are passed, which
    // leaves the grid empty.
    count_ = itemsPerSection.value(0);
}

QRectF WatermarkGridLayout::itemFrame(int item) const
{
    // With width 375 in two columns the side is 185.5, so n = int(375.5 / 185.5) = 2. Item 3 is
    // then row 1, column 1, x = 1 * (375 - 185.5) / 1 = 189.5 and y = 189.5.
    const int n = columns();
    const int row = item / n, column = item % n;
    const double x = n == 1 ? (width_ - side_) / 2 : column * (width_ - side_) / (n - 1);
    return QRectF(x, row * (side_ + kLineSpacing), side_, side_);
}

double WatermarkGridLayout::contentHeight() const
{
    // Items run row by row, so the last item's bottom is the grid's height; an empty grid is 0
    // high.
    return count_ == 0 ? 0 : itemFrame(count_ - 1).bottom();
}

QVector<kit::IndexPath> WatermarkGridLayout::itemsIn(double top, double bottom) const
{
    QVector<kit::IndexPath> items;
    const QRectF window(0, top, width_, bottom - top);
    for (int item = 0; item < count_; ++item) {
        const QRectF frame = itemFrame(item);
        // Frames only move down as the index grows, so once one starts below the window no later
        // item can meet it.
        if (frame.top() > window.bottom()) break;
        if (frame.intersects(window)) items.push_back({0, item});
    }
    return items;
}

bool WatermarkGridLayout::itemAt(QPointF point, kit::IndexPath* path) const
{
    // Only a one-point strip at the point's height is searched, and a point in the gaps between
    // cells finds no item.
    for (const kit::IndexPath& item : itemsIn(point.y(), point.y() + 1))
        if (itemFrame(item.item).contains(point)) {
            *path = item;
            return true;
        }
    return false;
}

// --- WatermarkViewController ----------------------------------------------------------------

WatermarkViewController::WatermarkViewController(QObject* parent) : kit::ViewController(parent) {}

double WatermarkViewController::itemSide(double viewWidth, bool grid2)
{
    // A width of 375 gives 375 in one column, or 185.5 in two.
    return grid2 ? viewWidth / 2 - 2 : viewWidth;
}

void WatermarkViewController::viewDidLoad()
{
    // Each load starts in one column, whatever was chosen before.
    grid2_ = false;
    kit::View* root = view();
    root->setBackgroundColor(QColor(28, 29, 34));
    const double width = root->size().width();

    mvTopBar_ = new MVTopBar(root);
    mvTopBar_->setSize(QSizeF(width, MVTopBar::kHeight));
    for (kit::Button* hidden : {mvTopBar_->helpButton(), mvTopBar_->splitButton()}) hidden->setVisible(false);
    mvTopBar_->leftButton()->setImage(QImage());
    mvTopBar_->leftButton()->setTitle(kit::localized("Image"));
    mvTopBar_->rightButton()->setImage(QImage());
    mvTopBar_->rightButton()->setTitle(kit::localized("Grid"));
    for (kit::Button* button : {mvTopBar_->leftButton(), mvTopBar_->rightButton()}) {
        button->setFont(kit::Assets::font("NotoSans", 14));
        button->setTitleColor(Qt::white);
    }
    mvTopBar_->titleLabel()->setText(kit::localized("Watermark"));
    // Only the two outer buttons show: the title may use the room of the hidden ones.
    mvTopBar_->titleLabel()->setFrame(QRectF(kSideButton, 0, width - 2 * kSideButton, MVTopBar::kHeight - 0.5));
    connect(mvTopBar_->leftButton(), &kit::Button::touchUpInside, this, &WatermarkViewController::onImagePickerTap);
    connect(mvTopBar_->rightButton(), &kit::Button::touchUpInside, this, &WatermarkViewController::onGridToggleTap);

    watermarkCollection_ = new kit::CollectionView(std::make_unique<WatermarkGridLayout>(), root);
    watermarkCollection_->registerReuseIdentifier(WatermarkCell::kReuseIdentifier, [] {
        auto* cell = new WatermarkCell;
        // Cells take no mouse button, so a press on one is never claimed by the cell.
        cell->setAcceptedMouseButtons(Qt::NoButton);
        return cell;
    });
    watermarkCollection_->setDataSource(this);
    reloadGallery();
    watermarkCollection_->setFrame(QRectF(0, MVTopBar::kHeight, width, root->size().height() - MVTopBar::kHeight));
}

const WatermarkGridLayout& WatermarkViewController::watermarkLayout() const
{
    // The cast holds because viewDidLoad builds the collection with a WatermarkGridLayout.
    return *static_cast<WatermarkGridLayout*>(watermarkCollection_->layout());
}

void WatermarkViewController::reloadGallery()
{
    // The side is set before reloadData so the new frames use it; it comes from the whole view's
    // width.
    static_cast<WatermarkGridLayout*>(watermarkCollection_->layout())->setItemSide(itemSide(view()->size().width(), grid2_));
    watermarkCollection_->reloadData();
}

kit::View* WatermarkViewController::cellForItem(kit::CollectionView* grid, const kit::IndexPath& path)
{
    auto* cell = static_cast<WatermarkCell*>(grid->dequeueReusableView(WatermarkCell::kReuseIdentifier));
    cell->setBounds(QRectF(QPointF(0, 0), grid->layout()->itemFrame(path).size()));
    cell->setBackgroundColor(kCellGrey);
    // Items cycle through style indexes 0 to 5, so item 7 uses index 1. The layer is sized to the
    // cell, which is why the bounds are set first.
    cell->setPreviewLayer(WatermarkRenderer::shared().watermarkLayerWithIndex(path.item % 6, cell->size()));
    return cell;
}

void WatermarkViewController::onGridToggleTap()
{
    grid2_ = !grid2_;
    // The toggle can run before viewDidLoad, when there is no collection yet; then only the flag
    // changes.
    if (watermarkCollection_) reloadGallery();
}

void WatermarkViewController::onImagePickerTap()
{
    // The dialog is made once and reused, so the selection handler is connected only once.
    if (!imagePicker_) {
        imagePicker_ = new QFileDialog(nullptr, kit::localized("Choose a photo"));
        imagePicker_->setFileMode(QFileDialog::ExistingFile);
        imagePicker_->setNameFilter(kit::localized("Images") + " (*.jpg *.jpeg *.png *.tif *.tiff *.bmp)");
        imagePicker_->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        connect(imagePicker_, &QFileDialog::fileSelected, this, [this](const QString& path) {
            const QImage image = readPickedPhoto(path, &lastError_);
            // An unreadable file only logs a warning: lastError_ holds the reason, but photoSaved
            // is not emitted.
            if (image.isNull()) {
                qCWarning(lcPreview, "error %s", qPrintable(lastError_));
                return;
            }
            didFinishPickingImage(image);
        });
    }
    // open() returns at once, and the chosen path arrives later through fileSelected.
    imagePicker_->open();
}

QImage WatermarkViewController::readPickedPhoto(const QString& path, QString* error)
{
    // Read as every photo is: within the decode budget, upright, in sRGB, and reduced to the
    // editor's largest side.
    return loadLimitedImage(path, kMaxUrlFileBytes, photoside::max(), error);
}

QImage WatermarkViewController::imageFromLayer(const WMLayer& layer)
{
    return renderLayerImage(layer, kit::Screen::scale(), false);
}

QImage WatermarkViewController::createWatermark(const QImage& image, QString* error)
{
    // Sizes are in points, the pixel size divided by the image's ratio. A 4000 x 3000 photo at
    // ratio 1 gives m = 3000, a 600-point stamp request and a margin of 60.
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    const double w = points.width(), h = points.height(), m = std::min(w, h);
    const auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return QImage();
    };
    // The null check comes first; a null image measures 0, so it would otherwise be refused as too
    // small.
    if (image.isNull()) return refuse(QStringLiteral("There is no photo to stamp"));
    // With a 125 limit, a 124 x 300 photo is refused here.
    if (m < kSmallestStampedSide)
        return refuse(QString("The photo (%1 x %2) is too small for a watermark").arg(w).arg(h));

    WMLayer base(QRectF(0, 0, w, h));
    base.backgroundColor = Qt::green;
    base.contents = image;

    const QImage stamp = WatermarkRenderer::shared().watermarkWithIndex(2, QSizeF(m / 5, m / 5));
    // The rendered stamp is measured again, since the style sizes itself to what it drew and may
    // not match the size asked for.
    const QSizeF stampSize = QSizeF(stamp.size()) / stamp.devicePixelRatio();
    const double margin = 0.02 * m;
    // A stamp that, with its margins, would not fit inside the photo is refused too.
    if (stampSize.width() + 2 * margin > w || stampSize.height() + 2 * margin > h)
        return refuse(QString("The photo (%1 x %2) is too small for a watermark").arg(w).arg(h));
    auto mark = std::make_unique<WMLayer>(
        QRectF(w - margin - stampSize.width(), h - margin - stampSize.height(), stampSize.width(), stampSize.height()));
    mark->contents = stamp;
    mark->contentsGravity = WMLayer::Gravity::ResizeAspect;
    base.addSublayer(std::move(mark));
    // On success any earlier reason is cleared.
    if (error) error->clear();
    return imageFromLayer(base);
}

kit::View* WatermarkViewController::watermarkPreview()
{
    // The preview is made on first use under the 44-point bar, and it is added after the gallery.
    if (!watermarkPreview_) {
        auto* preview = new kit::ImageView(view());
        preview->setContentMode(kit::ImageView::ContentMode::AspectFit);
        preview->setFrame(QRectF(0, 44, view()->size().width(), view()->size().height() - 44));
        preview->setBackgroundColor(kDarkGrey);
        watermarkPreview_ = preview;
    }
    return watermarkPreview_;
}

void WatermarkViewController::didFinishPickingImage(const QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    const QImage stamped = createWatermark(image, &error);
    qCDebug(lcPreview, "render time: %g s", timer.nsecsElapsed() / 1e9);
    // A refused photo reports its reason through the same signal a save uses.
    if (stamped.isNull()) {
        lastError_ = error;
        qCWarning(lcPreview, "error %s", qPrintable(error));
        emit photoSaved(error);
        return;
    }
    // The stamped photo is kept and shown before saving, so it stays visible even if the save
    // fails or there is no saver.
    previewImage_ = stamped;
    static_cast<kit::ImageView*>(watermarkPreview())->setImage(stamped);

    if (!saver_) {
        lastError_ = QStringLiteral("No photo library to save into");
        qCWarning(lcPreview, "error %s", qPrintable(lastError_));
        emit photoSaved(lastError_);
        return;
    }
    timer.restart();
    // The completion may run after the controller is gone; the guarded pointer makes it do nothing
    // then.
    QPointer<WatermarkViewController> self(this);
    saver_(stamped, [self](const QString& saveError) {
        if (!self) return;
        if (!saveError.isEmpty()) qCWarning(lcPreview, "error %s", qPrintable(saveError));
        // On success saveError is empty, so lastError_ is cleared.
        self->lastError_ = saveError;
        emit self->photoSaved(saveError);
    });
    // This times only the call to the saver, not a completion that may come later.
    qCDebug(lcPreview, "Save time: %g s", timer.nsecsElapsed() / 1e9);
}
