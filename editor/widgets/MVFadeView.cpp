/*
 * Paints a top-to-bottom gradient from clear to dark, as wide as the screen and as tall as the
 * view, and takes no touches.
 */
#include "MVFadeView.h"

#include "kit/Screen.h"

#include <QLinearGradient>
#include <QPainter>

MVFadeView::MVFadeView(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(Qt::transparent);
    setUserInteractionEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

QRectF MVFadeView::boundingRect() const
{
    // Widens the bounds to the screen width so the gradient lies inside the item's area. A
    // 100-point-wide view on a 375-point screen covers 0 to 375.
    return bounds().united(QRectF(0, 0, kit::Screen::width(), size().height()));
}

void MVFadeView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF gradientRect(0, 0, kit::Screen::width(), size().height());
    QLinearGradient gradient(gradientRect.topLeft(), gradientRect.bottomLeft());
    gradient.setColorAt(0, QColor(0, 0, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 0, 178));
    painter->fillRect(gradientRect, gradient);
}
