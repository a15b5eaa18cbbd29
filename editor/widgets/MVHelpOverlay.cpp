/*
 * Builds a full-screen hint over a target view. initHelpOverlayWithText sizes it to the screen.
 * layoutOverlayWithText then snapshots the target, places the overlay on top of it, draws the ring
 * and adds the label and button before fading everything in. paint covers everything but a
 * kHoleRadius circle around the point, so the target shows through there; onDoneTap fades the
 * overlay out and removes it.
 */
#include "MVHelpOverlay.h"

#include "ImageEffects.h"
#include "RingLayer.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

MVHelpOverlay* MVHelpOverlay::initHelpOverlayWithText(const QString& text, const QPointF& coordinate,
                                                      QGraphicsItem* targetView)
{
    setFrame(QRectF(QPointF(0, 0), kit::Screen::size()));
    layoutOverlayWithText(text, coordinate, targetView);
    return this;
}

QImage MVHelpOverlay::getBlurImageFromView(QGraphicsItem* view) const
{
    if (!view || !view->scene()) return QImage();
    const double scale = kit::Screen::scale();
    // The image is the overlay's point size times the screen scale in pixels, with that scale as
    // its ratio, so it draws back at point size.
    QImage snapshot((size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    snapshot.setDevicePixelRatio(scale);
    snapshot.fill(Qt::black);   // opaque
    QPainter painter(&snapshot);
    // The overlay-sized area at the view's origin, in scene coordinates, is rendered into the
    // whole image.
    const QRectF source = view->mapRectToScene(QRectF(QPointF(0, 0), size()));
    view->scene()->render(&painter, QRectF(QPointF(0, 0), size()), source);
    painter.end();
    return ImageEffects::applyDarkEffect(snapshot);
}

void MVHelpOverlay::layoutOverlayWithText(const QString& text, const QPointF& coordinate, QGraphicsItem* targetView)
{
    setOpacity(0);
    setBackgroundColor(Qt::gray);
    hole_ = coordinate;
    // The snapshot is taken before the overlay joins the view, so the overlay itself is not in the
    // picture.
    blurOverlay_ = getBlurImageFromView(targetView);
    if (targetView) {
        qreal top = 0;
        for (QGraphicsItem* sibling : targetView->childItems()) top = std::max(top, sibling->zValue());
        setParentItem(targetView);
        setZValue(top + 1);
    }

    ring_ = new RingLayer(kHoleRadius, 5, this);
    ring_->setStrokeColor(Qt::white);
    ring_->setStrokeEnd(0);
    ring_->setPos(coordinate);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The ring draws itself closed and turns 45 degrees over 1 s along this eased curve.
    curve.addCubicBezierSegment(QPointF(0.07, 0.54), QPointF(0.49, 0.97), QPointF(1, 1));
    kit::animate(this, {{ring_, "strokeEnd", 1.0}, {ring_, "rotation", 45.0}}, 1.0, 0, curve);

    helpLabel_ = new kit::Label(this);
    helpLabel_->setFrame(QRectF(size().width() / 2 - 150, size().height() / 2 - 150, 300, 300));
    helpLabel_->setTextColor(Qt::white);
    helpLabel_->setNumberOfLines(15);
    helpLabel_->setAlignment(Qt::AlignCenter);
    helpLabel_->setFont(kit::Assets::font("NotoSans-Bold", 20));
    helpLabel_->setText(text);

    doneButton_ = new kit::Button(this);
    const QRectF doneFrame(size().width() / 2 - 140, size().height() - 100 - 50, 280, 50);
    // At rest, the button's bottom sits 100 points above the overlay's bottom; it starts 150
    // points lower and springs up as the overlay fades in. On a 667-point screen it rests at y 517
    // and starts at y 667.
    doneButton_->setFrame(doneFrame.translated(0, 150));
    doneButton_->setTitle(kit::localized("Got it!"));
    doneButton_->setFont(kit::Assets::font("NotoSans-Bold", 14));
    doneButton_->setBackgroundColor(Qt::white);
    doneButton_->setTitleColor(QColor(51, 51, 51));
    connect(doneButton_, &kit::Button::touchUpInside, this, &MVHelpOverlay::onDoneTap);

    kit::animateSpring(this, {{this, "opacity", 1.0}, {doneButton_, "y", doneFrame.y()}}, 0.5, 0, 1.0, 0);
}

void MVHelpOverlay::onDoneTap()
{
    if (!parentItem()) return;
    // Stops a second tap from starting another fade-out; the parent check above ignores taps after
    // removal.
    doneButton_->setUserInteractionEnabled(false);
    kit::animateSpring(this, {{this, "opacity", 0.0}, {doneButton_, "y", doneButton_->y() + 150}}, 0.5, 0, 1.0, 0,
                       [this] { removeFromSuperview(); });
}

void MVHelpOverlay::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Everything but a round hole around the point.
    QPainterPath visible;
    // Filling the rectangle plus the circle with the odd-even rule leaves the circle out of the
    // clip.
    visible.setFillRule(Qt::OddEvenFill);
    visible.addRect(bounds());
    visible.addEllipse(hole_, kHoleRadius, kHoleRadius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(visible, Qt::IntersectClip);
    painter->fillRect(bounds(), backgroundColor());
    // The gray background shows only where there is no snapshot.
    if (!blurOverlay_.isNull()) painter->drawImage(bounds(), blurOverlay_);
    // A second darkening over the lower half, reaching alpha 230 at the bottom.
    const QRectF lower(0, size().height() / 2, kit::Screen::width(), size().height() / 2);
    QLinearGradient gradient(lower.topLeft(), lower.bottomLeft());
    gradient.setColorAt(0, QColor(0, 0, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 0, 230));
    painter->fillRect(lower, gradient);
    painter->restore();
}
