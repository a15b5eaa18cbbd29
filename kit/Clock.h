#pragma once
// Delayed calls on a clock that tests can replace. Every call can be cancelled, and a
// call made with a guard object does nothing once that object is gone.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kit {

class Clock {
public:
    using Token = uint64_t;   // 0 is never a valid token

    virtual ~Clock() = default;
    virtual double now() const = 0;   // seconds
    virtual Token callAfter(double seconds, QObject* guard, std::function<void()> fn) = 0;
    virtual void cancel(Token token) = 0;

    // The clock the screens use: the system clock unless a test installed another.
    static Clock& shared();
    static void setShared(Clock* clock);   // null restores the system clock
};

// Real time, on the main thread's event loop.
class SystemClock : public QObject, public Clock {
public:
    double now() const override;
    Token callAfter(double seconds, QObject* guard, std::function<void()> fn) override;
    void cancel(Token token) override;

private:
    std::map<Token, QPointer<QObject>> timers_;
    Token next_ = 1;
};

// Time that moves only when a test advances it; due calls run in time order.
class ManualClock : public Clock {
public:
    double now() const override { return now_; }
    Token callAfter(double seconds, QObject* guard, std::function<void()> fn) override;
    void cancel(Token token) override;
    void advance(double seconds);
    size_t pendingCount() const { return calls_.size(); }

private:
    struct Call {
        double due;
        bool guarded;
        QPointer<QObject> guard;
        std::function<void()> fn;
    };
    std::map<Token, Call> calls_;
    double now_ = 0.0;
    Token next_ = 1;
};

} // namespace kit
