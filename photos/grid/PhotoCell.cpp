#include "PhotoCell.h"

#include "DemoImageCache.h"
#include "PhotoImageManager.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QPainter>
#include <QPointer>

PhotoCell::PhotoCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(QColor(60, 62, 68));
    setClipsToBounds(true);
}

void PhotoCell::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void PhotoCell::configurePhotoAsset(const QString& path, PhotoImageManager& manager)
{
    const int request = nextRequest();
    setImage(QImage());   // never the picture of the cell's last place
    const int side = int(size().height() * 2 * std::max(1.0, kit::Screen::scale() / 2));
    std::shared_ptr<std::atomic<int>> tag = tag_;
    QPointer<PhotoCell> self(this);
    manager.requestThumbnail(
        path, std::max(side, 64), this, [tag, request] { return tag->load() == request; },
        [self, request](const QImage& image) {
            if (self && self->requestTag() == request && !image.isNull()) self->setImage(image);
        });
}

void PhotoCell::configureDemoAsset(const QString& url, DemoImageCache& cache)
{
    const int request = nextRequest();
    setImage(QImage());
    QPointer<PhotoCell> self(this);
    cache.imageForUrl(QUrl(url), this, [self, request](const QImage& image) {
        if (self && self->requestTag() == request && !image.isNull()) self->setImage(image);
    });
}

void PhotoCell::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    if (image_.isNull()) return;
    // Aspect fill: the picture's middle square.
    const QSizeF source = image_.size();
    const double side = std::min(source.width(), source.height());
    const QRectF crop((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(bounds(), image_, crop);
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
