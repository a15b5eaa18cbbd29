#pragma once
// Running work on the main thread and on background queues.

#include <atomic>
#include <functional>

class QObject;

namespace kit {

enum class QueuePriority { High, Default, Low, Background };

bool isMainThread();

// Queues fn on the main thread. With a guard, fn does nothing once the guard is gone.
void dispatchMain(std::function<void()> fn, QObject* guard = nullptr);

// Runs fn on the main thread and waits for it; true once it ran. Must not be called from
// the main thread (it would wait for itself). False, without running fn, when there is no
// application.
//
// With an abort flag the wait watches it: once it is set, an fn the main thread has not
// started is abandoned (it does nothing when it is finally delivered) and the call answers
// false, so a main thread that is itself waiting for this thread (quitting, which waits for
// the thread pool) is never deadlocked. An fn already running is waited for.
bool dispatchMainSync(const std::function<void()>& fn, const std::atomic<bool>* abort = nullptr);

// Runs fn on a worker of the shared pool; higher priorities start first.
void dispatchBackground(QueuePriority priority, std::function<void()> fn);

} // namespace kit
