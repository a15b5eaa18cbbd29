#pragma once
// Running work on the main thread and on background queues.

#include <functional>

class QObject;

namespace kit {

enum class QueuePriority { High, Default, Low, Background };

bool isMainThread();

// Queues fn on the main thread. With a guard, fn does nothing once the guard is gone.
void dispatchMain(std::function<void()> fn, QObject* guard = nullptr);

// Runs fn on the main thread and waits for it. Must not be called from the main thread
// (it would wait for itself).
void dispatchMainSync(const std::function<void()>& fn);

// Runs fn on a worker of the shared pool; higher priorities start first.
void dispatchBackground(QueuePriority priority, std::function<void()> fn);

} // namespace kit
