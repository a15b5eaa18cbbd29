/*
 * Counts the bytes held by channel coding against an optional limit, under one mutex. Every take
 * or settle bumps a change counter, so a caller reads changes(), checks its state, then passes
 * that count to waitPast and cannot miss a change made in between.
 */
#include "LXPSDCodingBudget.h"

#include <cassert>

uint64_t LXPSDCodingBudget::held() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

bool LXPSDCodingBudget::fits(uint64_t bytes) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Written as held <= limit - bytes so that held + bytes cannot overflow. With limit 100, held
    // 60 and bytes 50 it fails; any request fits while nothing is held, and with limit 0 every
    // request fits.
    return limit_ == 0 || held_ == 0 || (bytes <= limit_ && held_ <= limit_ - bytes);
}

void LXPSDCodingBudget::take(uint64_t bytes)
{
    settle(0, bytes);
}

void LXPSDCodingBudget::settle(uint64_t given, uint64_t taken)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        assert(given <= held_);
        held_ = held_ - given + taken;
        ++changes_;
    }
    changed_.notify_all();
}

uint64_t LXPSDCodingBudget::changes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void LXPSDCodingBudget::waitPast(uint64_t seen)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return changes_ != seen; });
}
