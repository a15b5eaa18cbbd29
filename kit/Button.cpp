/*
 * Tracks a press through the touch callbacks: the highlight follows whether the pointer is inside,
 * a release inside emits touchUpInside, and paint dims the button and draws the image and title
 * centred.
 */
#include "kit/Button.h"

#include <QPainter>

namespace kit {

Button::Button(QGraphicsItem* parent) : View(parent) {}

void Button::setTitle(const QString& title) { title_ = title; update(); }
void Button::setFont(const QFont& font) { font_ = font; update(); }
void Button::setTitleColor(const QColor& color) { titleColor_ = color; update(); }
void Button::setImage(const QImage& image) { image_ = image; update(); }

void Button::touchesBegan(const QPointF&)
{
    highlighted_ = true;
    update();
    emit touchDown();
}

// Dragging out and back in toggles the highlight, repainting only when it changes.
void Button::touchesMoved(const QPointF& pos)
{
    const bool inside = bounds().contains(pos);
    if (inside != highlighted_) {
        highlighted_ = inside;
        update();
    }
}

void Button::touchesEnded(const QPointF& pos)
{
    highlighted_ = false;
    update();
    // touchUp follows every release, after touchUpInside when the release is inside and the button
    // takes touches.
    if (bounds().contains(pos) && receivesTouches()) emit touchUpInside();
    emit touchUp();
}

// Unlike a release, it emits neither touchDown nor touchUp and leaves the highlight alone.
bool Button::click()
{
    if (!isVisible() || !isEnabled() || !isUserInteractionEnabled()) return false;
    emit touchUpInside();
    return true;
}

void Button::cancelTouch()
{
    highlighted_ = false;
    update();
}

void Button::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    View::paint(painter, option, widget);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Pressed buttons and, as on any desktop, disabled ones are dimmed.
    painter->setOpacity(painter->opacity() * (highlighted_ ? 0.35 : 1.0) * (isEnabled() ? 1.0 : 0.4));
    if (!image_.isNull()) {
        // Pixel size divided by the device pixel ratio gives the point size: a 64x64 image at
        // ratio 2 is drawn 32x32, centred.
        const QSizeF pointSize = QSizeF(image_.size()) / image_.devicePixelRatio();
        const QRectF target(QPointF((size().width() - pointSize.width()) / 2, (size().height() - pointSize.height()) / 2),
                            pointSize);
        painter->drawImage(target, image_);
    }
    if (!title_.isEmpty()) {
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font_);
        painter->setPen(titleColor_);
        painter->drawText(bounds(), Qt::AlignCenter, title_);
    }
}

} // namespace kit
