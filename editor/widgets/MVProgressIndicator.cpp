/*
 * Draws an 80-point white disc with a grey base ring and a progress ring on top, fading and
 * growing in from 30 % when made. setProgress sets the top ring's stroke end and a percentage
 * label made on the first call. The top ring's colour cycles between blue and red the whole time.
 */
#include "MVProgressIndicator.h"

#include "RingLayer.h"
#include "kit/Animate.h"
#include "kit/Assets.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace {
const QColor kBlue(18, 166, 218);
const QColor kRed(238, 55, 65);
const QColor kRingBase(223, 223, 223);
const QColor kRingStart(242, 110, 100);
const QColor kPercentText(79, 79, 79);
} // namespace

MVProgressIndicator::MVProgressIndicator(QGraphicsItem* parent) : kit::View(parent)
{
    setSize(QSizeF(80, 80));
    buildProgressView();
}

void MVProgressIndicator::buildProgressView()
{
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(14);
    shadow->setColor(QColor(0, 0, 0, 115));
    setGraphicsEffect(shadow);

    // 40 − 3 − 5 gives a 32-point radius. Both rings share it and the centre, so the top ring lies
    // exactly over the base ring.
    const double radius = size().width() / 2 - 3 - 5;
    const QPointF centre = bounds().center();
    progressCircleBase_ = new RingLayer(radius, 6, this);
    progressCircleBase_->setStrokeColor(kRingBase);
    progressCircleBase_->setFillColor(Qt::white);
    progressCircleBase_->setPos(centre);

    progressCircle_ = new RingLayer(radius, 6, this);
    progressCircle_->setStrokeColor(kRingStart);
    progressCircle_->setStrokeEnd(0);
    progressCircle_->setRoundCaps(true);
    progressCircle_->setPos(centre);
    // Blue→red, then red→blue, 2 s each, looped forever.
    auto* colours = new QSequentialAnimationGroup(this);
    for (int leg = 0; leg < 2; ++leg) {
        auto* animation = new QPropertyAnimation(progressCircle_, "strokeColor");
        animation->setStartValue(leg == 0 ? kBlue : kRed);
        animation->setEndValue(leg == 0 ? kRed : kBlue);
        animation->setDuration(2000);
        colours->addAnimation(animation);
    }
    colours->setLoopCount(-1);
    colours->start();

    button_ = new kit::Button(this);
    // A button over the whole disc; nothing here connects it.
    button_->setFrame(bounds());

    setOpacity(0);
    // Starts transparent at 30 % size, then springs to full size and opacity in 0.4 s.
    kit::setCenteredScale(this, 0.3);
    kit::animateSpring(this, {{this, "opacity", 1.0}, {this, "scale", 1.0}}, 0.4, 0, 0.7, 0);
}

void MVProgressIndicator::setProgress(double progress)
{
    // Made on the first call only, so no percentage shows until progress is first set.
    if (!progressLabel_) {
        progressLabel_ = new kit::Label(this);
        progressLabel_->setFrame(bounds());
        progressLabel_->setAlignment(Qt::AlignCenter);
        progressLabel_->setTextColor(kPercentText);
        progressLabel_->setFont(kit::Assets::font("NotoSans", 14));
        progressLabel_->setZValue(1);   // above the button; it takes no touches
    }
    progress_ = progress;
    progressCircle_->setStrokeEnd(progress);
    // Progress is a fraction: 0.456 sets the stroke end to 0.456, and %.f rounds to no decimals,
    // giving "46%".
    progressLabel_->setText(QString::asprintf("%.f%%", progress * 100));
}

void MVProgressIndicator::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(bounds());
}
