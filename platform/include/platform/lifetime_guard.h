#pragma once

// Lets a closure handed to a longer-lived object find out whether its target still exists.
// The target keeps a LifetimeGuard as a member (the last one, so it goes first) and hands out
// guard.watch(this); the closure asks watch.lock(), which gives the target while the guard
// lives and nullptr once it is gone or released.
//
// The guard says whether the target exists; it never keeps it alive. So the check and the use
// belong on the target's own thread: a closure run elsewhere posts back to that thread first.

#include <memory>

namespace platform {

template <class T>
class LifetimeWatch final {
public:
    LifetimeWatch() = default;

    // The target, or nullptr once its guard is gone.
    T* lock() const { return token_.expired() ? nullptr : target_; }
    bool expired() const { return token_.expired(); }
    // Whether both come from one guard, even after it is gone.
    bool sameGuard(const LifetimeWatch& other) const
    {
        return !token_.owner_before(other.token_) && !other.token_.owner_before(token_);
    }

private:
    friend class LifetimeGuard;
    LifetimeWatch(std::weak_ptr<const void> token, T* target) : token_(std::move(token)), target_(target) {}

    std::weak_ptr<const void> token_;
    T* target_ = nullptr;
};

class LifetimeGuard final {
public:
    LifetimeGuard() = default;
    // Neither copied nor moved: the watches handed out name this object's owner by address.
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    template <class T>
    LifetimeWatch<T> watch(T* target) const
    {
        return LifetimeWatch<T>(token_, target);
    }

    // Cuts every watch off before the owner starts taking itself apart.
    void release() { token_.reset(); }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>();
};

}  // namespace platform
