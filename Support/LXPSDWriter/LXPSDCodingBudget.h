#pragma once
// The bytes that channel coding holds while a document is written: the planes of the
// channels waiting or coding, then their coded bytes until they are appended. The
// writer admits a layer's channels only while they fit under the limit, so memory stays
// bounded whatever the document; the first layer in flight always fits, however large.
//
// take and settle may be called from any thread; every change wakes waitPast.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class LXPSDCodingBudget {
public:
    // limit: 0 for no limit.
    explicit LXPSDCodingBudget(uint64_t limit = 0) : limit_(limit) {}
    LXPSDCodingBudget(const LXPSDCodingBudget&) = delete;
    LXPSDCodingBudget& operator=(const LXPSDCodingBudget&) = delete;

    uint64_t limit() const { return limit_; }
    uint64_t held() const;
    // Whether bytes more may be taken now.
    bool fits(uint64_t bytes) const;
    // Counts bytes more as held.
    void take(uint64_t bytes);
    // What was held as given (a freed plane, an appended channel) becomes taken (its
    // coded bytes, or 0); wakes the waiters.
    void settle(uint64_t given, uint64_t taken = 0);

    // A count of the changes so far, for waitPast.
    uint64_t changes() const;
    // Returns once the count of changes differs from seen.
    void waitPast(uint64_t seen);

private:
    const uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t held_ = 0;
    uint64_t changes_ = 0;
};
