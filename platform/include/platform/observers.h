#pragma once

// A list of observers of one moment, each kept for as long as its Subscription lives. An
// observer may cancel itself or others while being notified. Main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/subscription.h"

namespace platform {

class Observers final {
public:
    Observers() : entries_(std::make_shared<std::vector<Entry>>()) {}
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    [[nodiscard]] Subscription add(std::function<void()> observer)
    {
        const auto id = nextId_++;
        entries_->push_back({id, std::make_shared<std::function<void()>>(std::move(observer))});
        return Subscription([weak = std::weak_ptr(entries_), id] {
            if (auto entries = weak.lock())
                std::erase_if(*entries, [id](const Entry& entry) { return entry.id == id; });
        });
    }

    bool empty() const { return entries_->empty(); }

    void notify() const
    {
        // A copy, so that observers added or removed while notifying do not disturb the walk.
        const auto snapshot = *entries_;
        for (const auto& entry : snapshot) {
            const bool stillThere = std::any_of(entries_->begin(), entries_->end(),
                [&](const Entry& current) { return current.id == entry.id; });
            if (stillThere)
                (*entry.observer)();
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<std::function<void()>> observer;
    };

    std::shared_ptr<std::vector<Entry>> entries_;
    std::uint64_t nextId_ = 0;
};

}  // namespace platform
