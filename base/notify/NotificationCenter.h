#pragma once
// A process-wide notification centre in plain C++ (no Qt), shared by the
// interface and by the layered-document writer.
//
// Observers register for a name (and optionally one sender object); a post
// delivers synchronously on the posting thread, to every matching observer,
// in the order they were added. Observers that need the main thread hop
// there themselves. Adding, removing and posting are safe from any thread,
// and an observer removed before a post begins is never called by it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace kit {

using NotificationValue = std::variant<bool, int64_t, double, std::string>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;

struct Notification {
    std::string name;
    const void* object = nullptr;   // the sender, or null
    NotificationUserInfo userInfo;

    // Typed access to user info; the fallback when the key is missing or of another type.
    double number(const std::string& key, double fallback = 0.0) const;
    std::string text(const std::string& key, const std::string& fallback = {}) const;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using Token = uint64_t;

    // The one default centre of the process.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // object null observes every sender. Returns a token for removeObserver.
    Token addObserver(const std::string& name, const void* object, Callback callback);
    void removeObserver(Token token);

    void post(const std::string& name, const void* object = nullptr,
              NotificationUserInfo userInfo = {});

    size_t observerCount() const;

private:
    struct Observer {
        Token token;
        std::string name;
        const void* object;
        Callback callback;
        bool removed = false;   // guarded by mutex_
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

// Removes its observer when it goes out of scope.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& center, const std::string& name, const void* object,
                   NotificationCenter::Callback callback);
    ~ScopedObserver();
    ScopedObserver(ScopedObserver&& other) noexcept;
    ScopedObserver& operator=(ScopedObserver&& other) noexcept;
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

    void reset();

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

} // namespace kit
