#pragma once

// The keyboard below the applications: a tap that sees every key-down before the
// frontmost application does and may let it pass, replace it or swallow it; and posting
// synthetic key events as if typed, marked through their user-data field. Both need the
// user's accessibility permission.

#include <functional>
#include <memory>
#include <optional>

#include "platform/key_event.h"

namespace platform {

enum class TapEventType {
    keyDown,
    // The system switched the tap off (its callback took too long, or secure input began);
    // the tap sees nothing until enable() is called.
    disabledByTimeout,
    disabledByUserInput,
};

// The callback's answer: the event to pass on (itself or a replacement), or nothing to
// swallow it. For the two disabled notices the answer is not looked at.
using KeyTapCallback = std::function<std::optional<KeyEvent>(TapEventType type, const KeyEvent& event)>;

// An installed tap; destroying the handle removes it.
class KeyEventTap final {
public:
    class Control {
    public:
        virtual ~Control() = default;
        virtual void enable() = 0;
        virtual bool isEnabled() const = 0;
    };

    explicit KeyEventTap(std::unique_ptr<Control> control) : control_(std::move(control)) {}
    KeyEventTap(KeyEventTap&&) noexcept = default;
    KeyEventTap& operator=(KeyEventTap&&) noexcept = default;

    void enable() { control_->enable(); }
    bool isEnabled() const { return control_->isEnabled(); }

private:
    std::unique_ptr<Control> control_;
};

class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // A tap for key-down events, enabled at once; its callback runs on the main loop while the
    // event waits. Key-ups never reach it. Absent when the tap cannot be made (no trust).
    [[nodiscard]] virtual std::optional<KeyEventTap> createKeyDownTap(KeyTapCallback callback) = 0;

    // Posts the event at the hardware level: it travels through taps and shortcuts to the
    // application with the keyboard focus like a typed key, once the main loop is free.
    virtual void postKeyEvent(const KeyEvent& event) = 0;
};

}  // namespace platform
