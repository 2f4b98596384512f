#pragma once

// Keeps one observer, monitor or handler registered for as long as it lives. Destroying it,
// or cancel(), removes the registration; both are safe after the facility that made it is
// gone. Move-only: a registration has exactly one owner.

#include <functional>
#include <utility>

namespace platform {

class Subscription final {
public:
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }

    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel()
    {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }

private:
    std::function<void()> cancel_;
};

}  // namespace platform
