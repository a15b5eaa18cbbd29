/*
 * PhotoCell paints a square picture at the top with the file name below, loading its picture
 * through an image manager or a demo cache. PhotoSectionCell paints a date header. Each configure
 * call starts a new request and clears the picture, and answers are shown only while the counter
 * still reads that request's number.
 */
#include "PhotoCell.h"

#include "DemoImageCache.h"
#include "PhotoImageManager.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace {
const QColor kTileBackground(60, 62, 68);
const QColor kCaptionColour(196, 198, 204);
} // namespace

PhotoCell::PhotoCell(QGraphicsItem* parent) : kit::View(parent)
{
    setClipsToBounds(true);
}

void PhotoCell::setName(const QString& name)
{
    name_ = name;
    update();
}

QRectF PhotoCell::tileRect() const
{
    // The tile is a square as wide as the cell, and the caption gets whatever height is left
    // below. For example, a 100×120 cell gives a 20 high caption at y 100.
    return QRectF(0, 0, size().width(), size().width());
}

QRectF PhotoCell::captionRect() const
{
    return QRectF(0, size().width(), size().width(), std::max(0.0, size().height() - size().width()));
}

void PhotoCell::setImage(const QImage& image)
{
    image_ = image;
    update();
}

int PhotoCell::pixelSide() const
{
    // Gives the cell's width in device pixels, rounded up but tolerant of float noise. A width of
    // 100 at scale 1.5 gives 150, 50.005 gives 50 rather than 51, and the result is never below 1.
    return std::max(1, int(std::ceil(size().width() * kit::Screen::scale() - 0.01)));
}

void PhotoCell::configurePhotoAsset(const QString& path, PhotoImageManager& manager)
{
    const int request = nextRequest();
    setImage(QImage());   // never the picture of the cell's last place
    std::shared_ptr<std::atomic<int>> tag = tag_;
    QPointer<PhotoCell> self(this);
    // The predicate reads only the shared counter, so the manager can drop the work once the cell
    // moved on. The callback also checks that the cell still exists.
    manager.requestThumbnail(
        path, pixelSide(), this, [tag, request] { return tag->load() == request; },
        [self, request](const QImage& image) {
            if (self && self->requestTag() == request && !image.isNull()) self->setImage(image);
        });
}

void PhotoCell::configureDemoAsset(const QString& url, const QString& fullUrl, DemoImageCache& cache)
{
    const int request = nextRequest();
    setImage(QImage());
    const int side = pixelSide();
    QPointer<PhotoCell> self(this);
    QPointer<DemoImageCache> demos(&cache);
    cache.imageForUrl(QUrl(url), side, this, [self, demos, request, side, fullUrl](const QImage& image) {
        if (!self || self->requestTag() != request || image.isNull()) return;
        self->setImage(image);
        const int shortSide = std::min(image.width(), image.height());
        // Stops when the thumbnail already covers the cell's pixels, when there is no full URL or
        // when the cache is gone.
        if (shortSide >= side || fullUrl.isEmpty() || !demos) return;
        // The thumbnail is smaller than the cell's pixels: the full picture, where it is larger.
        demos->imageForUrl(QUrl(fullUrl), side, self, [self, request, shortSide](const QImage& full) {
            // The full picture replaces the thumbnail only when it is sharper. For example, with
            // side 300, a 150×200 thumbnail and a 1200×900 full picture, 900 > 150, so the full
            // picture is shown.
            if (self && self->requestTag() == request && std::min(full.width(), full.height()) > shortSide)
                self->setImage(full);
        });
    });
}

void PhotoCell::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    const QRectF tile = tileRect();
    // There is no caption when the cell is square or shorter, since captionRect then has zero
    // height.
    if (!name_.isEmpty() && captionRect().height() > 0) {
        const QFont font = kit::Assets::font("NotoSans", 11);
        painter->setFont(font);
        painter->setPen(kCaptionColour);
        const QRectF caption = captionRect().adjusted(3, 0, -3, 0);
        painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(name_, Qt::ElideMiddle, caption.width()));
    }
    if (image_.isNull()) {
        painter->fillRect(tile, kTileBackground);
        return;
    }
    // Aspect fill: the picture's middle square.
    const QSizeF source = image_.size();
    const double side = std::min(source.width(), source.height());
    // Crops the centred square: a 400×300 picture gives a 300 square starting at x 50, drawn
    // scaled into the tile.
    const QRectF crop((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(tile, image_, crop);
}

PhotoSectionCell::PhotoSectionCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(QColor(28, 29, 34, 215));
}

void PhotoSectionCell::setDateText(const QString& text)
{
    text_ = text;
    update();
}

void PhotoSectionCell::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    painter->setFont(kit::Assets::font("NotoSans-Bold", 12));
    painter->setPen(QColor(228, 228, 228));
    painter->drawText(QRectF(10, 0, 200, 44), Qt::AlignLeft | Qt::AlignVCenter, text_);
}
