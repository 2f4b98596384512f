#pragma once

// The keyboard below the applications: a tap that decides on chosen key combinations before
// the frontmost application sees them, letting each key-down pass or swallowing it; and
// posting synthetic key events as if typed, marked through their user-data field. Both need
// the user's accessibility permission.
//
// A tap names the combinations it wants to decide on, as a real desktop can only offer it
// (X11 grabs chosen combinations; no program sees every key). A key outside them goes
// straight on to the application without the tap hearing of it. The set may change while
// the tap is installed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/key_codes.h"
#include "platform/key_event.h"

namespace platform {

// A key with the exact set of modifiers held among shift, control, option and command
// (EventFlags::modifierMask). The other flags, caps lock and the other lock keys among them,
// do not count: the combination matches with or without them.
struct KeyCombination {
    KeyCode keyCode = 0;
    std::uint64_t modifiers = 0;  // EventFlags bits inside modifierMask

    bool matches(const KeyEvent& event) const
    {
        return event.keyCode == keyCode && (event.flags & EventFlags::modifierMask) == modifiers;
    }
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// Keys held down: the ordinary keys by key code (keys the vocabulary has no code for are
// left out) and the modifier keys as the event flags they stand for.
struct HeldKeys {
    std::vector<KeyCode> keys;
    std::uint64_t modifiers = 0;  // EventFlags bits inside modifierMask

    bool empty() const { return keys.empty() && modifiers == 0; }
    // The keys held both here and in the other set.
    HeldKeys commonWith(const HeldKeys& other) const
    {
        HeldKeys common{{}, modifiers & other.modifiers};
        for (KeyCode key : keys) {
            if (std::find(other.keys.begin(), other.keys.end(), key) != other.keys.end())
                common.keys.push_back(key);
        }
        return common;
    }
    friend bool operator==(const HeldKeys&, const HeldKeys&) = default;
};

enum class TapEventType {
    keyDown,
    // Only on backends with KeyEvents::Capability::tapSeesKeyUps.
    keyUp,
    // The system switched the tap off (its callback took too long, or secure input began);
    // the tap sees nothing until enable() is called.
    disabledByTimeout,
    disabledByUserInput,
};

// The callback's answer: the event to pass on, or nothing to swallow it. A backend without
// KeyEvents::Capability::tapReplacesEvents passes the original event whatever is answered;
// for key-ups and the two disabled notices the answer is not looked at (a key-up always
// passes).
using KeyTapCallback = std::function<std::optional<KeyEvent>(TapEventType type, const KeyEvent& event)>;

// An installed tap; destroying the handle removes it.
class KeyEventTap final {
public:
    class Control {
    public:
        virtual ~Control() = default;
        virtual void enable() = 0;
        virtual bool isEnabled() const = 0;
        virtual void setCombinations(std::vector<KeyCombination> combinations) = 0;
        virtual std::vector<KeyCombination> combinations() const = 0;
    };

    explicit KeyEventTap(std::unique_ptr<Control> control) : control_(std::move(control)) {}
    KeyEventTap(KeyEventTap&&) noexcept = default;
    KeyEventTap& operator=(KeyEventTap&&) noexcept = default;

    void enable() { control_->enable(); }
    bool isEnabled() const { return control_->isEnabled(); }

    // Replaces the combinations the tap decides on; takes effect from the next key.
    void setCombinations(std::vector<KeyCombination> combinations) { control_->setCombinations(std::move(combinations)); }
    std::vector<KeyCombination> combinations() const { return control_->combinations(); }

private:
    std::unique_ptr<Control> control_;
};

class KeyEvents {
public:
    // What a backend's tap can do beyond passing and swallowing key-downs; asked, never
    // discovered by failing.
    enum class Capability {
        // An answer other than the event itself replaces the key the application gets.
        tapReplacesEvents,
        // The callback also hears the key-up of each key whose key-down it decided on
        // (type keyUp).
        tapSeesKeyUps,
    };

    virtual ~KeyEvents() = default;

    virtual bool hasCapability(Capability capability) const = 0;

    // A tap for key-downs of the given combinations (their automatic repeats included),
    // enabled at once; its callback runs on the main loop while the event waits. Absent when
    // the tap cannot be made (no trust).
    [[nodiscard]] virtual std::optional<KeyEventTap> createKeyDownTap(std::vector<KeyCombination> combinations,
                                                                      KeyTapCallback callback) = 0;

    // Posts the event at the hardware level: it travels through taps and shortcuts to the
    // application with the keyboard focus like a typed key, once the main loop is free. A
    // key-down carries exactly the modifiers its flags name: modifier keys the user holds
    // that it does not name are let go for it and pressed again after its key-up, where the
    // desktop allows.
    virtual void postKeyEvent(const KeyEvent& event) = 0;

    // The keys the user holds down at this moment, as far as the desktop has told the
    // program: a synthetic keystroke sent while one of them is still down could land in the
    // middle of the user's own combination.
    virtual HeldKeys heldKeys() const = 0;
};

}  // namespace platform
