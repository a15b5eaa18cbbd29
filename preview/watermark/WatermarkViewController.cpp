#include "WatermarkViewController.h"
#include "kit/LogCategories.h"

#include "MVTopBar.h"
#include "WatermarkRenderer.h"
#include "kit/Assets.h"
#include "kit/ImageView.h"
#include "kit/Screen.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsSceneWheelEvent>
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
// The largest side a chosen photo is decoded at.
constexpr int kLargestPickedSide = 4096;
// The width the top bar gives each of its outer buttons.
constexpr double kSideButton = 44;

} // namespace

// --- WatermarkCollectionView ----------------------------------------------------------------

WatermarkCollectionView::WatermarkCollectionView(QGraphicsItem* parent) : kit::View(parent)
{
    setClipsToBounds(true);
}

QRectF WatermarkCollectionView::itemFrame(int item) const
{
    const int columns = std::max(1, int((size().width() + 0.5) / side_));
    const int row = item / columns, column = item % columns;
    // Full rows are justified: the first cell at the left edge, the last at the right.
    const double x = columns == 1 ? (size().width() - side_) / 2 : column * (size().width() - side_) / (columns - 1);
    return QRectF(x, row * (side_ + kLineSpacing), side_, side_);
}

double WatermarkCollectionView::contentHeight() const
{
    if (count_ == 0) return 0;
    return itemFrame(count_ - 1).bottom();
}

void WatermarkCollectionView::setContentOffset(double y)
{
    offset_ = std::clamp(y, 0.0, std::max(0.0, contentHeight() - size().height()));
    layoutCells();
}

void WatermarkCollectionView::reloadData()
{
    for (auto& [item, cell] : visible_) {
        cell->setVisible(false);
        pool_.push_back(cell);
    }
    visible_.clear();
    setContentOffset(offset_);
}

WatermarkCell* WatermarkCollectionView::dequeueReusableCell()
{
    if (!pool_.empty()) {
        WatermarkCell* cell = pool_.back();
        pool_.pop_back();
        cell->setVisible(true);
        return cell;
    }
    auto* cell = new WatermarkCell(this);
    cell->setUserInteractionEnabled(false);
    cell->setAcceptedMouseButtons(Qt::NoButton);
    return cell;
}

void WatermarkCollectionView::layoutCells()
{
    const QRectF window(0, offset_, size().width(), size().height());
    // Cells that left the window go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!itemFrame(it->first).intersects(window) || it->first >= count_) {
            it->second->setVisible(false);
            pool_.push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (int item = 0; item < count_; ++item) {
        const QRectF frame = itemFrame(item);
        if (frame.top() > window.bottom()) break;
        if (!frame.intersects(window)) continue;
        auto found = std::find_if(visible_.begin(), visible_.end(), [item](const auto& entry) { return entry.first == item; });
        WatermarkCell* cell = found != visible_.end() ? found->second : nullptr;
        if (!cell) {
            cell = dequeueReusableCell();
            cell->setBounds(QRectF(QPointF(0, 0), frame.size()));
            if (setup_) setup_(cell, item);
            visible_.emplace_back(item, cell);
        }
        cell->setPos(frame.topLeft() - QPointF(0, offset_));
    }
}

void WatermarkCollectionView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->orientation() != Qt::Vertical) return;
    setContentOffset(offset_ - event->delta() / 120.0 * 60.0);
    event->accept();
}

void WatermarkCollectionView::touchesBegan(const QPointF& pos) { lastTouch_ = pos; }

void WatermarkCollectionView::touchesMoved(const QPointF& pos)
{
    setContentOffset(offset_ - (pos.y() - lastTouch_.y()));
    lastTouch_ = pos;
}

// --- WatermarkViewController ----------------------------------------------------------------

WatermarkViewController::WatermarkViewController(QObject* parent) : kit::ViewController(parent) {}

double WatermarkViewController::itemSide(double viewWidth, bool grid2)
{
    return grid2 ? viewWidth / 2 - 2 : viewWidth;
}

void WatermarkViewController::viewDidLoad()
{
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

    watermarkCollection_ = new WatermarkCollectionView(root);
    watermarkCollection_->setFrame(QRectF(0, MVTopBar::kHeight, width, root->size().height() - MVTopBar::kHeight));
    watermarkCollection_->setItemCount(kItemCount);
    watermarkCollection_->setItemSide(itemSide(width, grid2_));
    watermarkCollection_->setCellSetup([this](WatermarkCell* cell, int item) { configureCell(cell, item); });
    watermarkCollection_->reloadData();
}

void WatermarkViewController::configureCell(WatermarkCell* cell, int item)
{
    cell->setBackgroundColor(kCellGrey);
    cell->setPreviewLayer(WatermarkRenderer::shared().watermarkLayerWithIndex(item % 6, cell->size()));
}

void WatermarkViewController::onGridToggleTap()
{
    grid2_ = !grid2_;
    if (!watermarkCollection_) return;
    watermarkCollection_->setItemSide(itemSide(view()->size().width(), grid2_));
    watermarkCollection_->reloadData();
}

void WatermarkViewController::onImagePickerTap()
{
    if (!imagePicker_) {
        imagePicker_ = new QFileDialog(nullptr, kit::localized("Choose a photo"));
        imagePicker_->setFileMode(QFileDialog::ExistingFile);
        imagePicker_->setNameFilter(kit::localized("Images") + " (*.jpg *.jpeg *.png *.tif *.tiff *.bmp)");
        imagePicker_->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        connect(imagePicker_, &QFileDialog::fileSelected, this, [this](const QString& path) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid() && std::max(size.width(), size.height()) > kLargestPickedSide)
                reader.setScaledSize(size.scaled(kLargestPickedSide, kLargestPickedSide, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            if (image.isNull()) {
                lastError_ = reader.errorString();
                qCWarning(lcPreview, "error %s", qPrintable(lastError_));
                return;
            }
            didFinishPickingImage(image);
        });
    }
    imagePicker_->open();
}

QImage WatermarkViewController::imageFromLayer(const WMLayer& layer)
{
    return renderLayerImage(layer, kit::Screen::scale(), false);
}

QImage WatermarkViewController::createWatermark(const QImage& image, QString* error)
{
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    const double w = points.width(), h = points.height(), m = std::min(w, h);
    const auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return QImage();
    };
    if (image.isNull()) return refuse(QStringLiteral("There is no photo to stamp"));
    if (m < kSmallestStampedSide)
        return refuse(QString("The photo (%1 x %2) is too small for a watermark").arg(w).arg(h));

    WMLayer base(QRectF(0, 0, w, h));
    base.backgroundColor = Qt::green;
    base.contents = image;

    const QImage stamp = WatermarkRenderer::shared().watermarkWithIndex(2, QSizeF(m / 5, m / 5));
    const QSizeF stampSize = QSizeF(stamp.size()) / stamp.devicePixelRatio();
    const double margin = 0.02 * m;
    if (stampSize.width() + 2 * margin > w || stampSize.height() + 2 * margin > h)
        return refuse(QString("The photo (%1 x %2) is too small for a watermark").arg(w).arg(h));
    auto mark = std::make_unique<WMLayer>(
        QRectF(w - margin - stampSize.width(), h - margin - stampSize.height(), stampSize.width(), stampSize.height()));
    mark->contents = stamp;
    mark->contentsGravity = WMLayer::Gravity::ResizeAspect;
    base.addSublayer(std::move(mark));
    if (error) error->clear();
    return imageFromLayer(base);
}

kit::View* WatermarkViewController::watermarkPreview()
{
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
    if (stamped.isNull()) {
        lastError_ = error;
        qCWarning(lcPreview, "error %s", qPrintable(error));
        emit photoSaved(error);
        return;
    }
    previewImage_ = stamped;
    static_cast<kit::ImageView*>(watermarkPreview())->setImage(stamped);

    if (!saver_) {
        lastError_ = QStringLiteral("No photo library to save into");
        qCWarning(lcPreview, "error %s", qPrintable(lastError_));
        emit photoSaved(lastError_);
        return;
    }
    timer.restart();
    QPointer<WatermarkViewController> self(this);
    saver_(stamped, [self](const QString& saveError) {
        if (!self) return;
        if (!saveError.isEmpty()) qCWarning(lcPreview, "error %s", qPrintable(saveError));
        self->lastError_ = saveError;
        emit self->photoSaved(saveError);
    });
    qCDebug(lcPreview, "Save time: %g s", timer.nsecsElapsed() / 1e9);
}
