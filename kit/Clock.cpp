/*
 * Gives screens one shared clock, a lazily made SystemClock unless a test installs another.
 * SystemClock runs delayed calls on single-shot Qt timers kept by token; ManualClock keeps due
 * times in a map and runs them in time order when advanced.
 */
#include "kit/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

namespace kit {

namespace {
Clock* installedClock = nullptr;
}

Clock& Clock::shared()
{
    static SystemClock systemClock;
    return installedClock ? *installedClock : systemClock;
}

void Clock::setShared(Clock* clock)
{
    installedClock = clock;
}

double SystemClock::now() const
{
    // The timer starts on first use, so now() counts seconds since the first call rather than
    // since process start.
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.nsecsElapsed() / 1e9;
}

Clock::Token SystemClock::callAfter(double seconds, QObject* guard, std::function<void()> fn)
{
    const Token token = next_++;
    // The timer lives on the guard, so it dies with it and never fires afterwards.
    auto* timer = new QTimer(guard ? guard : this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The entry is forgotten before fn runs, so cancelling this token from inside fn finds
    // nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, timer, fn = std::move(fn)] {
        timers_.erase(token);
        timer->deleteLater();
        fn();
    });
    timers_[token] = timer;
    timer->start(std::max(0, int(std::lround(seconds * 1000.0))));
    return token;
}

void SystemClock::cancel(Token token)
{
    auto it = timers_.find(token);
    if (it == timers_.end()) return;
    if (auto* timer = qobject_cast<QTimer*>(it->second.data())) {
        timer->stop();
        timer->deleteLater();
    }
    timers_.erase(it);
}

Clock::Token ManualClock::callAfter(double seconds, QObject* guard, std::function<void()> fn)
{
    const Token token = next_++;
    calls_[token] = Call{now_ + std::max(0.0, seconds), guard != nullptr, guard, std::move(fn)};
    return token;
}

void ManualClock::cancel(Token token)
{
    calls_.erase(token);
}

void ManualClock::advance(double seconds)
{
    const double target = now_ + seconds;
    for (;;) {
        auto earliest = calls_.end();
        for (auto it = calls_.begin(); it != calls_.end(); ++it) {
            // Ties in due time go to the smallest token, the first in map order, so equal delays
            // run in call order.
            if (it->second.due <= target && (earliest == calls_.end() || it->second.due < earliest->second.due))
                earliest = it;
        }
        if (earliest == calls_.end()) break;
        Call call = std::move(earliest->second);
        calls_.erase(earliest);
        // Time steps to each call's due time before it runs, so the callback sees now() equal to
        // that time; calls it adds that fall due within the target also run.
        now_ = std::max(now_, call.due);
        if (call.guarded && !call.guard) continue;
        call.fn();
    }
    now_ = target;
}

} // namespace kit
