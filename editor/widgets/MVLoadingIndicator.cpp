/*
 * Draws a white 55-point disc and, from construction on, runs three endless animations on one
 * RingLayer arc: its length, its turn and its colour. Each animation is parented to the indicator
 * and kept in animations_ for isAnimating.
 */
#include "MVLoadingIndicator.h"

#include "RingLayer.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <cmath>

namespace {
const QColor kBlue(18, 166, 218);
const QColor kRed(238, 55, 65);

// There and back again, forever: the phone's "autoreverses" with an endless repeat.
QAbstractAnimation* reversing(QObject* target, const QByteArray& property, const QVariant& from, const QVariant& to,
                              int halfMs, const QEasingCurve& curve, QObject* owner)
{
    // Two legs of halfMs each, from→to then to→from, looped forever by a loop count of -1; the
    // group is parented to owner.
    auto* group = new QSequentialAnimationGroup(owner);
    for (int leg = 0; leg < 2; ++leg) {
        auto* animation = new QPropertyAnimation(target, property);
        animation->setStartValue(leg == 0 ? from : to);
        animation->setEndValue(leg == 0 ? to : from);
        animation->setDuration(halfMs);
        animation->setEasingCurve(curve);
        group->addAnimation(animation);
    }
    group->setLoopCount(-1);
    group->start();
    return group;
}
} // namespace

MVLoadingIndicator::MVLoadingIndicator(QGraphicsItem* parent) : kit::View(parent)
{
    setSize(QSizeF(55, 55));
    buildAnimation();
}

void MVLoadingIndicator::buildAnimation()
{
    // 27.5 − 2 − 10 gives a 15.5-point radius, centred on the disc.
    const double radius = size().width() / 2 - 2 - 10;
    arc_ = new RingLayer(radius, 5, this);
    arc_->setStrokeColor(Qt::white);
    arc_->setRoundCaps(true);
    arc_->setStrokeEnd(0);
    arc_->setPos(bounds().center());

    // The length goes 0.15→0.85→0.15 in 2 s, a full turn takes 0.75 s, and the colour goes
    // blue→red→blue in 1.6 s.
    animations_.push_back(reversing(arc_, "strokeEnd", 0.15, 0.85, 1000, QEasingCurve(QEasingCurve::InOutQuad), this));
    auto* spin = new QPropertyAnimation(arc_, "rotation", this);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(750);
    spin->setLoopCount(-1);
    spin->start();
    animations_.push_back(spin);
    animations_.push_back(reversing(arc_, "strokeColor", kBlue, kRed, 800, QEasingCurve(QEasingCurve::Linear), this));

    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(14);
    shadow->setColor(QColor(0, 0, 0, 26));
    setGraphicsEffect(shadow);
}

bool MVLoadingIndicator::isAnimating() const
{
    for (QAbstractAnimation* animation : animations_) {
        // True only when the list is not empty and every animation is running; one stopped
        // animation makes it false.
        if (animation->state() != QAbstractAnimation::Running) return false;
    }
    return !animations_.empty();
}

void MVLoadingIndicator::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(bounds());
}
