#pragma once

// Decides on the user's keystrokes before the frontmost application gets them, through a
// key tap: before each paste keystroke the user types it runs willPaste (the paste queue's
// hook), and while a suggestion is shown it swallows a bare Tab and runs onTab. The paste
// keystroke is Command-V, or Command-Shift-V in a terminal, which pastes with it. Every
// other key passes unchanged, and so do the program's own synthetic keystrokes, which
// carry the own-event marker. The tap decides only on the combinations it asks for: the two
// paste keystrokes always, bare Tab only while the owner says a suggestion strip is up.
// Owned by the application delegate, which sets the closures; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/key_events.h"
#include "platform/lifetime_guard.h"

namespace nimbra {

class KeyInterceptor final {
public:
    explicit KeyInterceptor(platform::KeyEvents& keyEvents);
    KeyInterceptor(const KeyInterceptor&) = delete;
    KeyInterceptor& operator=(const KeyInterceptor&) = delete;

    // Whether a bare Tab is to be swallowed now; asked for each bare Tab.
    std::function<bool()> shouldInterceptTab = [] { return false; };
    // The action for a swallowed Tab.
    std::function<void()> onTab = [] {};
    // Runs before the user's paste keystroke reaches its target.
    std::function<void()> willPaste = [] {};
    // The modifier flags of the paste keystroke in the application in front; asked for each
    // Command-V and Command-Shift-V.
    std::function<std::uint64_t()> pasteKeystrokeFlags = [] { return platform::EventFlags::command; };

    // Installs the tap once; true when a tap exists afterwards.
    bool start();

    // Whether bare Tab is asked of the desktop at all: the owner turns it on while a
    // suggestion strip is shown (when shouldInterceptTab could answer true) and off when it
    // hides, so Tab otherwise goes straight to the application.
    void setListensForTab(bool listens);

    // The decision for one event: the event to let it pass, nothing to swallow it.
    std::optional<platform::KeyEvent> handle(platform::TapEventType type, const platform::KeyEvent& event);

private:
    std::vector<platform::KeyCombination> combinations() const;

    platform::KeyEvents& keyEvents_;
    std::optional<platform::KeyEventTap> tap_;
    bool listensForTab_ = false;
    // The tap's callback watches this and lets every key pass once the interceptor is gone.
    platform::LifetimeGuard guard_;
};

}  // namespace nimbra
