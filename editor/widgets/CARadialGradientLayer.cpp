/*
 * Paints a white radial glow centred in the view and takes no touches.
 */
#include "CARadialGradientLayer.h"

#include <QPainter>
#include <QRadialGradient>

CARadialGradientLayer::CARadialGradientLayer(QGraphicsItem* parent) : kit::View(parent)
{
    setUserInteractionEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

void CARadialGradientLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF rect = bounds();
    // The radius is the smaller side, so in a 100 x 60 view the gradient spans 60. The visible
    // glow ends at 0.3 of that, 18 points out, and the rest is clear.
    const double radius = std::min(rect.width(), rect.height());
    // An empty view paints nothing, which avoids a gradient of zero radius.
    if (radius <= 0) return;
    QRadialGradient gradient(rect.center(), radius);
    gradient.setColorAt(0.0, QColor(255, 255, 255, 102));
    gradient.setColorAt(0.3, QColor(255, 255, 255, 0));
    gradient.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter->fillRect(rect, gradient);
}
