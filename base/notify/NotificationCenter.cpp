/*
 * Keeps observers as shared records in a list guarded by a mutex. A post copies the matching
 * records out under the lock, then calls each one without holding it, so a callback may add or
 * remove observers or post again without deadlock. Each record carries a removed flag, which is
 * checked again before each call. ScopedObserver removes its token when it is destroyed, reset or
 * assigned over.
 */
#include "NotificationCenter.h"

#include <algorithm>

namespace kit {

double Notification::number(const std::string& key, double fallback) const
{
    auto it = userInfo.find(key);
    if (it == userInfo.end()) return fallback;
    // A stored int64 or bool converts: 7 gives 7.0 and true gives 1.0; a string gives the
    // fallback.
    if (auto d = std::get_if<double>(&it->second)) return *d;
    if (auto i = std::get_if<int64_t>(&it->second)) return double(*i);
    if (auto b = std::get_if<bool>(&it->second)) return *b ? 1.0 : 0.0;
    return fallback;
}

std::string Notification::text(const std::string& key, const std::string& fallback) const
{
    auto it = userInfo.find(key);
    if (it == userInfo.end()) return fallback;
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return fallback;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          Callback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto observer = std::make_shared<Observer>();
    // Tokens start at 1 and only rise, so 0 never names an observer; ScopedObserver uses 0 to mean
    // empty.
    observer->token = nextToken_++;
    observer->name = name;
    observer->object = object;
    observer->callback = std::move(callback);
    observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [token](const std::shared_ptr<Observer>& o) { return o->token == token; });
    if (it == observers_.end()) return;
    (*it)->removed = true;
    observers_.erase(it);
}

void NotificationCenter::post(const std::string& name, const void* object, NotificationUserInfo userInfo)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_) {
            // An observer registered with a null object matches every sender; otherwise the sender
            // pointer must be the same.
            if (o->name == name && (o->object == nullptr || o->object == object)) matching.push_back(o);
        }
    }
    Notification note{name, object, std::move(userInfo)};
    for (const auto& o : matching) {
        bool removed;
        {
            // The check is made again because an earlier callback or another thread may have
            // removed this observer after the copy was taken.
            std::lock_guard<std::mutex> lock(mutex_);
            removed = o->removed;
        }
        if (!removed) o->callback(note);
    }
}

size_t NotificationCenter::observerCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
}

ScopedObserver::ScopedObserver(NotificationCenter& center, const std::string& name, const void* object,
                               NotificationCenter::Callback callback)
    : center_(&center), token_(center.addObserver(name, object, std::move(callback)))
{
}

ScopedObserver::~ScopedObserver() { reset(); }

ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : center_(other.center_), token_(other.token_)
{
    other.center_ = nullptr;
    other.token_ = 0;
}

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept
{
    // Without this check, a self-move would remove the object's own observer.
    if (this != &other) {
        reset();
        center_ = other.center_;
        token_ = other.token_;
        other.center_ = nullptr;
        other.token_ = 0;
    }
    return *this;
}

void ScopedObserver::reset()
{
    // A default or moved-from object has token 0 and removes nothing, so calling reset twice does
    // no harm.
    if (center_ && token_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}

} // namespace kit
