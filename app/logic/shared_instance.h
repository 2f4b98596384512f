#pragma once

// The process-wide instance of a component that the whole program shares (the settings, the
// exclusion list). Start-up says how to make it, over the platform it has chosen; the first
// use makes it, and it then lives until the process ends. Tests make their own objects, or
// provide a factory over the simulated desktop and reset it afterwards. Main thread only.

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace nimbra {

template <class T>
class SharedInstance final {
public:
    using Factory = std::function<std::unique_ptr<T>()>;

    // The one holder of T's process-wide instance.
    static SharedInstance& process()
    {
        static SharedInstance holder;
        return holder;
    }

    // Replaces the factory; an instance already made is dropped, so the next use makes a new one.
    void provide(Factory factory)
    {
        instance_.reset();
        factory_ = std::move(factory);
    }

    // Throws std::logic_error when no factory was provided: a wiring fault, found at once.
    T& get()
    {
        if (!instance_) {
            if (!factory_)
                throw std::logic_error("shared instance used before start-up provided it");
            instance_ = factory_();
        }
        return *instance_;
    }

    void reset()
    {
        instance_.reset();
        factory_ = nullptr;
    }

private:
    Factory factory_;
    std::unique_ptr<T> instance_;
};

}  // namespace nimbra
