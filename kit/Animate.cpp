/*
 * Builds one property animation per change, runs them together after an optional pause inside a
 * sequential group parented to the owner, and ties the completion to that group's finish. animate
 * and animateSpring differ only in the factory handed to run: an eased property animation or a
 * spring one.
 */
#include "kit/Animate.h"

#include "kit/Spring.h"

#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <cmath>

namespace kit {

namespace {

using MakeAnimation = std::function<QPropertyAnimation*(const PropertyChange&)>;

QAbstractAnimation* run(QObject* owner, const std::vector<PropertyChange>& changes, double duration, double delay,
                        const MakeAnimation& make, std::function<void()> completion)
{
    auto* sequence = new QSequentialAnimationGroup(owner);
    // Seconds become milliseconds: a delay of 0.25 adds a 250 ms pause, and zero or a negative
    // delay adds none.
    if (delay > 0) sequence->addPause(int(std::lround(delay * 1000)));
    auto* together = new QParallelAnimationGroup;
    for (const PropertyChange& change : changes) {
        QPropertyAnimation* animation = make(change);
        animation->setDuration(int(std::lround(duration * 1000)));
        animation->setEndValue(change.to);
        together->addAnimation(animation);
    }
    sequence->addAnimation(together);
    if (completion) {
        // The owner is the connection's context, so the completion is disconnected once the owner
        // is destroyed.
        QObject::connect(sequence, &QAbstractAnimation::finished, owner, std::move(completion));
    }
    // The group deletes itself when it stops, so the returned pointer must not be kept past the
    // animation's end.
    sequence->start(QAbstractAnimation::DeleteWhenStopped);
    return sequence;
}

} // namespace

QAbstractAnimation* animate(QObject* owner, const std::vector<PropertyChange>& changes, double duration,
                            double delay, const QEasingCurve& curve, std::function<void()> completion)
{
    // The curve is captured by reference; it is only read while run builds the animations, before
    // animate returns.
    return run(owner, changes, duration, delay, [&curve](const PropertyChange& change) {
        auto* animation = new QPropertyAnimation(change.target, change.property);
        animation->setEasingCurve(curve);
        return animation;
    }, std::move(completion));
}

QAbstractAnimation* animateSpring(QObject* owner, const std::vector<PropertyChange>& changes, double duration,
                                  double delay, double dampingRatio, double initialVelocity,
                                  std::function<void()> completion)
{
    return run(owner, changes, duration, delay, [&](const PropertyChange& change) {
        return new SpringAnimation(change.target, change.property, dampingRatio, initialVelocity);
    }, std::move(completion));
}

} // namespace kit
