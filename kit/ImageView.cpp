/*
 * Shows a picture placed by its content mode. setImage works out once whether the picture is
 * wholly opaque, and paint uses that to choose between painting the view's background in full
 * through View::paint or only around the picture. contentRect centres the drawn size in the view
 * for both paint and the background cut-out. snapshotImage reads back an item's pixels from a
 * visible GL viewport, else renders the scene, and snapshotView wraps the result in a new view.
 */
#include "kit/ImageView.h"

#include "kit/Screen.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPainterPath>

namespace kit {

namespace {

// Whether every pixel is opaque: a format without alpha, or alpha 255 throughout (looked
// at in the 32-bit formats with alpha; any other is taken as translucent).
bool everyPixelOpaque(const QImage& image)
{
    // A null image counts as not opaque, so paint falls back to View::paint.
    if (image.isNull()) return false;
    if (!image.hasAlphaChannel()) return true;
    // Other formats with alpha are not scanned; being taken as translucent only means the whole
    // background gets painted.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255) return false;
    }
    return true;
}

} // namespace

ImageView::ImageView(QGraphicsItem* parent) : View(parent)
{
    setClipsToBounds(true);
}

void ImageView::setImage(const QImage& image)
{
    image_ = image;
    // The scan walks every pixel, so it is done here once rather than at every paint.
    opaqueImage_ = everyPixelOpaque(image);
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    mode_ = mode;
    update();
}

QRectF ImageView::contentRect() const
{
    if (image_.isNull() || size().isEmpty()) return bounds();
    const QSizeF imageSize = image_.deviceIndependentSize();
    QSizeF drawn = size();
    // Example: a 400×200 picture in a 100×100 view. AspectFit gives 100×50 at (0, 25), and
    // AspectFill gives 200×100 at (−50, 0). ScaleToFill keeps the view's size.
    if (mode_ == ContentMode::AspectFit) drawn = imageSize.scaled(size(), Qt::KeepAspectRatio);
    if (mode_ == ContentMode::AspectFill) drawn = imageSize.scaled(size(), Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((size().width() - drawn.width()) / 2, (size().height() - drawn.height()) / 2), drawn);
}

void ImageView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (!opaqueImage_ || size().isEmpty()) {
        View::paint(painter, option, widget);
    } else if (backgroundColor().alpha() > 0 && !isCoveredByOpaqueDescendant()) {
        // Around the picture only: a view's opacity fades it as a whole, so no background
        // shows through its picture.
        QPainterPath uncovered, picture;
        // The view's bounds minus the picture's rectangle. With ScaleToFill or AspectFill the
        // picture covers the bounds, and nothing is filled.
        uncovered.addRect(bounds());
        picture.addRect(contentRect());
        painter->fillPath(uncovered.subtracted(picture), backgroundColor());
    }
    if (image_.isNull() || size().isEmpty()) return;
    const QRectF target = contentRect();
    // Save and restore keep the smoothing hint and the added clip from reaching later painting.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(bounds(), Qt::IntersectClip);   // within any clip of the views above
    painter->drawImage(target, image_);
    painter->restore();
}

QImage snapshotImage(QGraphicsItem* item)
{
    QGraphicsScene* scene = item ? item->scene() : nullptr;
    if (!scene) return QImage();
    const QRectF sceneRect = item->sceneBoundingRect();
    const double scale = Screen::scale();
    for (QGraphicsView* view : scene->views()) {
        auto* gl = qobject_cast<QOpenGLWidget*>(view->viewport());
        // Only a visible view whose viewport is GL is read, and the first such view gives the
        // result.
        if (!gl || !view->isVisible()) continue;
        const QImage frame = gl->grabFramebuffer();
        const QRect viewRect = view->mapFromScene(sceneRect).boundingRect();
        const double ratio = frame.devicePixelRatio();
        // Scene units become framebuffer pixels. Example: ratio 2 and a view rect at (10, 20) with
        // a 100×50 scene rect give the copy (20, 40) at 200×100.
        QImage part = frame.copy(QRect(QPoint(int(viewRect.x() * ratio), int(viewRect.y() * ratio)),
                                       QSize(int(sceneRect.width() * ratio), int(sceneRect.height() * ratio))));
        // With the ratio kept, the image's device-independent size matches the item's size.
        part.setDevicePixelRatio(ratio);
        return part;
    }
    QImage image((sceneRect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage's memory is not initialised, so it is cleared before the scene is rendered into
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Renders the whole scene within the item's rectangle, so items above or below it that overlap
    // it show too.
    scene->render(&painter, QRectF(QPointF(0, 0), sceneRect.size()), sceneRect);
    return image;
}

ImageView* snapshotView(View* view)
{
    // Has no parent: the caller owns the view and places it.
    auto* snapshot = new ImageView;
    snapshot->setImage(snapshotImage(view));
    snapshot->setFrame(view->frame());
    return snapshot;
}

} // namespace kit
