#include "logic/key_recorder.h"

#include <utility>

#include "platform/key_codes.h"

namespace nimbra {

KeyRecorder::KeyRecorder(platform::LocalKeyMonitor& keyMonitor, platform::Sound& sound)
    : keyMonitor_(keyMonitor), sound_(sound)
{
}

void KeyRecorder::start(Completion completion)
{
    stop();
    completion_ = std::move(completion);
    setRecording(true);
    monitor_ = keyMonitor_.addKeyDownMonitor([weak = guard_.watch(this)](const platform::KeyEvent& event) {
        auto self = weak.lock();
        return self ? self->handle(event) : platform::KeyDisposition::pass;
    });
}

void KeyRecorder::stop()
{
    monitor_.reset();
    setRecording(false);
    completion_ = nullptr;
}

platform::KeyDisposition KeyRecorder::handle(const platform::KeyEvent& event)
{
    // Esc cancels whatever modifiers are held.
    if (event.keyCode == platform::KeyCodes::escape) {
        finish(std::nullopt);
        return platform::KeyDisposition::consume;
    }
    if (auto shortcut = Shortcut::from(event)) {
        finish(shortcut);
        return platform::KeyDisposition::consume;
    }
    sound_.beep();
    return platform::KeyDisposition::consume;
}

void KeyRecorder::finish(const std::optional<Shortcut>& shortcut)
{
    // Taken before stop() drops it; the completion may start another recording.
    auto completion = std::exchange(completion_, nullptr);
    stop();
    if (completion)
        completion(shortcut);
}

void KeyRecorder::setRecording(bool recording)
{
    isRecording_ = recording;
    if (onRecordingChange) {
        auto notify = onRecordingChange;
        notify();
    }
}

}  // namespace nimbra
