/*
 * Implements the abortable hop. The worker posts the step to the GUI thread together with a shared
 * handshake, then waits on it in 20 ms slices. The posted closure and the waiter agree through the
 * handshake's state under its mutex. A step therefore either runs to Done and is waited for, or is
 * marked Abandoned before it starts and is skipped when delivered.
 */
#include "MainThreadHop.h"
#include "kit/LogCategories.h"

#include "kit/Dispatch.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

enum class StepState { Waiting, Running, Done, Abandoned };

struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    StepState state = StepState::Waiting;
};

} // namespace

bool MainThreadHop::run(std::function<void()> step) const
{
    if (kit::isMainThread()) {
        qCDebug(lcPreview, "MainThreadHop: called on the GUI thread, which would wait for itself");
        return false;
    }
    if (!QCoreApplication::instance() || abort_.load()) return false;

    // Shared rather than on the stack, because the posted closure can be delivered after run has
    // already returned.
    auto handshake = std::make_shared<Handshake>();
    kit::dispatchMain([handshake, step = std::move(step)] {
        {
            std::lock_guard<std::mutex> lock(handshake->mutex);
            if (handshake->state == StepState::Abandoned) return;
            handshake->state = StepState::Running;
        }
        step();
        std::lock_guard<std::mutex> lock(handshake->mutex);
        handshake->state = StepState::Done;
        handshake->changed.notify_all();
    });

    std::unique_lock<std::mutex> lock(handshake->mutex);
    for (;;) {
        if (handshake->state == StepState::Done) return true;
        // Only a step still Waiting can be abandoned; once it is Running, the loop keeps waiting
        // until it is Done.
        if (handshake->state == StepState::Waiting && abort_.load()) {
            handshake->state = StepState::Abandoned;
            return false;
        }
        handshake->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}
