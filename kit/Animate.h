#pragma once
// One call to animate a few properties of Qt objects together, with a delay and a
// completion. The animation belongs to its owner: when the owner is destroyed the
// animation goes with it and the completion never runs.

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>
#include <functional>
#include <vector>

class QAbstractAnimation;
class QObject;

namespace kit {

struct PropertyChange {
    QObject* target;
    QByteArray property;
    QVariant to;
};

QAbstractAnimation* animate(QObject* owner, const std::vector<PropertyChange>& changes, double duration,
                            double delay, const QEasingCurve& curve,
                            std::function<void()> completion = {});

// The spring form most screens use: a damping ratio and an initial velocity.
QAbstractAnimation* animateSpring(QObject* owner, const std::vector<PropertyChange>& changes, double duration,
                                  double delay, double dampingRatio, double initialVelocity,
                                  std::function<void()> completion = {});

} // namespace kit
