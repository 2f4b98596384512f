#pragma once

// Listens for the next key combination pressed in the program's own windows while a
// shortcut is being set: Esc cancels, a key with Control, Option or Command makes the new
// Shortcut, anything else beeps and the recording goes on. Every key-down that arrives
// while recording is consumed, so none leaks into the settings window. One per recorder
// button; main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "logic/shortcut.h"
#include "platform/key_event.h"
#include "platform/lifetime_guard.h"
#include "platform/local_key_monitor.h"
#include "platform/sound.h"
#include "platform/subscription.h"

namespace nimbra {

class KeyRecorder final {
public:
    using Completion = std::function<void(const std::optional<Shortcut>&)>;

    KeyRecorder(platform::LocalKeyMonitor& keyMonitor, platform::Sound& sound);
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    bool isRecording() const { return isRecording_; }
    // Fires on every assignment of isRecording; set by the button that shows this recorder.
    std::function<void()> onRecordingChange;

    // Stops a running recording, then listens; the completion gets the new shortcut, or none
    // when the user pressed Esc.
    void start(Completion completion);
    // Stops listening without calling the completion.
    void stop();

    // The monitor's decision for one key-down.
    platform::KeyDisposition handle(const platform::KeyEvent& event);

private:
    void setRecording(bool recording);
    void finish(const std::optional<Shortcut>& shortcut);

    platform::LocalKeyMonitor& keyMonitor_;
    platform::Sound& sound_;
    bool isRecording_ = false;
    std::optional<platform::Subscription> monitor_;
    Completion completion_;
    // The monitor's handler watches this and lets keys pass once the recorder is gone.
    platform::LifetimeGuard guard_;
};

}  // namespace nimbra
