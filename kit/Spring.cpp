#include "kit/Spring.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Undamped frequency in units of the whole duration: fast enough that the spring's
// remaining motion at the end is about a thousandth of the distance.
double naturalFrequency(double dampingRatio)
{
    return std::max(9.0, 6.9 / std::clamp(dampingRatio, 0.1, 1.0));
}
} // namespace

double springProgress(double t, double dampingRatio, double initialVelocity, double duration)
{
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    const double zeta = std::clamp(dampingRatio, 0.1, 1.0);
    const double omega = naturalFrequency(dampingRatio);
    const double v0 = initialVelocity * duration;   // velocity in distances per duration
    if (zeta >= 1.0) {
        return 1.0 - std::exp(-omega * t) * (1.0 + (omega - v0) * t);
    }
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1.0 - decay * (std::cos(omegaD * t) + (zeta * omega - v0) / omegaD * std::sin(omegaD * t));
}

SpringAnimation::SpringAnimation(QObject* target, const QByteArray& property, double dampingRatio,
                                 double initialVelocity, QObject* parent)
    : QPropertyAnimation(target, property, parent), damping_(dampingRatio), velocity_(initialVelocity)
{
    setEasingCurve(QEasingCurve::Linear);
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const
{
    const double spring = springProgress(progress, damping_, velocity_, duration() / 1000.0);
    return QPropertyAnimation::interpolated(from, to, spring);
}

} // namespace kit
