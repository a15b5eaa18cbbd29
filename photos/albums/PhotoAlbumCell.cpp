/*
 * Draws one picker row. On every resize it lays out two labels beside the cover square, and its
 * paint pass adds the separator and the cover image scaled to fit that square.
 */
#include "PhotoAlbumCell.h"

#include "kit/Assets.h"

#include <QPainter>

namespace {
const QColor kBackground(28, 29, 34);
const QColor kSelected(21, 22, 26);
const QColor kSeparator(21, 22, 26);
constexpr double kMargin = 10;
} // namespace

PhotoAlbumCell::PhotoAlbumCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(kBackground);
    setClipsToBounds(true);
    albumName_ = new kit::Label(this);
    albumName_->setFont(kit::Assets::font("NotoSans", 14));
    albumName_->setTextColor(Qt::white);
    albumName_->setUserInteractionEnabled(false);
    albumCount_ = new kit::Label(this);
    albumCount_->setFont(kit::Assets::font("NotoSans", 12));
    albumCount_->setTextColor(QColor(160, 163, 170));
    albumCount_->setUserInteractionEnabled(false);
    // Layout runs on each size change, so a cell dequeued at another width or height repositions
    // its labels.
    connect(this, &kit::View::sizeChanged, this, [this] { layoutCell(); });
}

void PhotoAlbumCell::layoutCell()
{
    const double left = kMargin * 2 + kCoverSide;
    // Text starts after the margin, the cover and a second margin: 10 + 50 + 10 = 70. A 320 wide
    // row leaves 240, and the width never goes below 0.
    const double width = std::max(0.0, size().width() - left - kMargin);
    // The name just above the middle, the count just below it.
    const double middle = size().height() / 2;
    // For a 64 high row the middle is 32, so the name spans 11 to 33 and the count 33 to 51.
    albumName_->setFrame(QRectF(left, middle - 21, width, 22));
    albumCount_->setFrame(QRectF(left, middle + 1, width, 18));
}

QString PhotoAlbumCell::countText(int photos)
{
    // Only exactly 1 takes the singular; 0 gives "0 photos".
    return photos == 1 ? kit::localized("1 photo") : kit::localized("%1 photos").arg(photos);
}

QRectF PhotoAlbumCell::coverRect() const
{
    // The square is centred vertically: a 64 high row puts the 50 square at y 7.
    return QRectF(kMargin, (size().height() - kCoverSide) / 2, kCoverSide, kCoverSide);
}

void PhotoAlbumCell::setAlbumPreview(const QImage& image)
{
    preview_ = image;
    update();
}

void PhotoAlbumCell::setSelected(bool selected)
{
    selected_ = selected;
    setBackgroundColor(selected ? kSelected : kBackground);
}

void PhotoAlbumCell::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    // The separator under the row, from the text's left edge.
    painter->fillRect(QRectF(kMargin * 2 + kCoverSide, size().height() - 1, size().width(), 1), kSeparator);
    if (preview_.isNull()) return;
    // Aspect fit, centred in the cover's square.
    const QSizeF fitted = QSizeF(preview_.size()).scaled(coverRect().size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), fitted);
    // For example, a 200×100 image fits as 50×25 and, centred in (10, 7, 50, 50), lands at (10,
    // 19.5).
    target.moveCenter(coverRect().center());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, preview_);
}
