#pragma once
// Work a screen would run in the background, held back while a test looks at the screen
// before it is done, then run on the shared background pool.

#include "kit/Dispatch.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HeldBackgroundWork {
public:
    using Work = std::function<void()>;

    // What the screen is given to queue its work with; it may outlive this object.
    std::function<void(Work)> queue() const
    {
        return [state = state_](Work work) {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->released) kit::dispatchBackground(kit::QueuePriority::Background, std::move(work));
            else state->held.push_back(std::move(work));
        };
    }
    // Runs what was held, and from now on whatever comes.
    void release()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        for (Work& work : state_->held) kit::dispatchBackground(kit::QueuePriority::Background, std::move(work));
        state_->held.clear();
    }
    size_t heldCount() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->held.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Work> held;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
