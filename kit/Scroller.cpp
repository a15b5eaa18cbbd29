#include "kit/Scroller.h"

#include <QElapsedTimer>
#include <QGraphicsSceneWheelEvent>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QScrollerProperties>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// A release this long after the last move leaves no speed.
constexpr qint64 kPauseMs = 100;
// A scripted glide comes to rest velocity x this much further on, after kGlideMs.
constexpr double kGlideSeconds = 0.5;
constexpr int kGlideMs = 650;

qint64 now()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

QScrollerProperties glideProperties()
{
    QScrollerProperties p;
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    // The slop is ours (in points): once we pass the press on, the content follows.
    p.setScrollMetric(QScrollerProperties::DragStartDistance, 0.00001);
    p.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    p.setScrollMetric(QScrollerProperties::AcceleratingFlickSpeedupFactor, 1.0);
    // A glide at v comes to rest about v x 0.5 s further on, in about a second.
    p.setScrollMetric(QScrollerProperties::DecelerationFactor, 1.0);
    p.setScrollMetric(QScrollerProperties::FrameRate, QVariant::fromValue(QScrollerProperties::Fps60));
    return p;
}

} // namespace

Scroller::Scroller(Qt::Orientation axis, double slop, QObject* parent) : QObject(parent), axis_(axis), slop_(slop)
{
    scroller_ = QScroller::scroller(this);
    scroller_->setScrollerProperties(glideProperties());
    connect(scroller_, &QScroller::stateChanged, this, &Scroller::stateChanged);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &Scroller::didEndScrolling);
}

Scroller::~Scroller()
{
    scroller_->disconnect(this);
}

QPointF Scroller::onAxis(double value) const
{
    return axis_ == Qt::Vertical ? QPointF(0, value) : QPointF(value, 0);
}

void Scroller::apply(double offset)
{
    if (offset == offset_) return;
    offset_ = offset;
    emit offsetChanged(offset_);
}

void Scroller::setOffset(double offset)
{
    if (isGliding()) stopQuietly();
    apply(std::clamp(offset, min_, max_));
}

void Scroller::setRange(double minimum, double maximum)
{
    min_ = minimum;
    max_ = std::max(minimum, maximum);
    if (scroller_->state() != QScroller::Inactive) scroller_->resendPrepareEvent();
    apply(std::clamp(offset_, min_, max_));
}

bool Scroller::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ScrollPrepare: {
        auto* prepare = static_cast<QScrollPrepareEvent*>(event);
        const double page = std::max(1.0, viewport_);
        prepare->setViewportSize(axis_ == Qt::Vertical ? QSizeF(1, page) : QSizeF(page, 1));
        prepare->setContentPosRange(axis_ == Qt::Vertical ? QRectF(0, min_, 0, max_ - min_)
                                                          : QRectF(min_, 0, max_ - min_, 0));
        prepare->setContentPos(onAxis(offset_));
        prepare->accept();
        return true;
    }
    case QEvent::Scroll:
        // While dragging, the content follows the pointer at once (move() places it); the
        // scroller's own drag steps come a frame later and agree.
        if (!dragging_) apply(std::clamp(along(static_cast<QScrollEvent*>(event)->contentPos()), min_, max_));
        return true;
    default:
        return QObject::event(event);
    }
}

void Scroller::press(QPointF pos)
{
    settle_.stop();
    tracking_ = true;
    dragging_ = false;
    steering_ = false;
    pressAt_ = along(pos);
    // A press on a glide stops it (QScroller goes from scrolling to pressed).
    scroller_->handleInput(QScroller::InputPress, onAxis(pressAt_), now());
    pressOffset_ = offset_;
}

bool Scroller::move(QPointF pos)
{
    if (!tracking_) return false;
    if (!dragging_ && std::abs(along(pos) - pressAt_) < slop_) return false;
    dragging_ = true;
    lastMoveAt_ = now();
    scroller_->handleInput(QScroller::InputMove, onAxis(along(pos)), lastMoveAt_);
    apply(std::clamp(pressOffset_ - (along(pos) - pressAt_), min_, max_));
    return true;
}

bool Scroller::release(QPointF pos)
{
    if (!tracking_) return false;
    tracking_ = false;
    const bool wasDrag = dragging_;
    dragging_ = false;
    if (!wasDrag) {
        scroller_->handleInput(QScroller::InputRelease, onAxis(pressAt_), now());
        return false;
    }
    const qint64 sinceMove = now() - lastMoveAt_;
    // The scroller applies drag steps once a frame: it starts the glide from where the
    // content is now. The release counts as the last move's end (a release on a busy
    // machine comes late); a real pause is the rule below.
    scroller_->resendPrepareEvent();
    scroller_->handleInput(QScroller::InputRelease, onAxis(along(pos)), lastMoveAt_);
    if (isGliding() && sinceMove > kPauseMs) stopQuietly();
    if (!isGliding()) emit didEndScrolling();
    return true;
}

bool Scroller::wheel(const QGraphicsSceneWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) return false;   // zoom
    if (axis_ == Qt::Vertical && event->orientation() != Qt::Vertical) return false;
    const QPoint pixels = event->pixelDelta();
    double step = event->delta() / 120.0 * kWheelStep;
    if (!pixels.isNull()) step = event->orientation() == Qt::Horizontal ? pixels.x() : pixels.y();
    if (step == 0) return false;
    setOffset(offset_ - step);
    settle_.start();
    return true;
}

void Scroller::glideWithVelocity(double velocity)
{
    double target = offset_ + velocity * kGlideSeconds;
    if (restingPlace_) restingPlace_(velocity, &target);
    target = std::clamp(target, min_, max_);
    setOffset(offset_);
    if (std::abs(target - offset_) < 0.5) return;
    steering_ = true;
    scroller_->scrollTo(onAxis(target), kGlideMs);
}

void Scroller::stopQuietly()
{
    // Stopped by the owner, not come to rest: no didEndScrolling.
    const QSignalBlocker quiet(scroller_);
    scroller_->stop();
    wasGliding_ = false;
    steering_ = false;
}

bool Scroller::isGliding() const
{
    return scroller_->state() == QScroller::Scrolling;
}

double Scroller::velocity() const
{
    if (!isGliding() && !dragging_) return 0;
    return along(scroller_->velocity()) * along(scroller_->pixelPerMeter());   // QScroller speaks metres
}

void Scroller::stateChanged(QScroller::State state)
{
    if (state == QScroller::Scrolling && !steering_ && restingPlace_) {
        // Where the glide would come to rest; the owner may move it.
        const double rest = along(scroller_->finalPosition());
        double target = rest;
        restingPlace_(velocity(), &target);
        target = std::clamp(target, min_, max_);
        if (std::abs(target - rest) >= 0.5) {
            steering_ = true;
            scroller_->scrollTo(onAxis(target), kGlideMs);
        }
    }
    if (state == QScroller::Inactive && !tracking_) {
        const bool glided = steering_ || wasGliding_;
        steering_ = false;
        if (glided) emit didEndScrolling();
    }
    wasGliding_ = state == QScroller::Scrolling;
}

} // namespace kit
