#pragma once
// Damped-spring animations: a spring that starts at rest (or with an initial velocity, in
// whole distances per second) and settles on its target when the animation's duration
// ends. Damping ratio 1 is the critically damped motion; smaller ratios overshoot.

#include <QPropertyAnimation>

namespace kit {

// The spring's progress at t (0..1 of the duration); may pass 1 on the way when underdamped.
double springProgress(double t, double dampingRatio, double initialVelocity, double duration);

// A property animation that moves along the spring instead of an easing curve.
class SpringAnimation : public QPropertyAnimation {
    Q_OBJECT
public:
    SpringAnimation(QObject* target, const QByteArray& property, double dampingRatio, double initialVelocity,
                    QObject* parent = nullptr);

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    double damping_;
    double velocity_;
};

} // namespace kit
