#pragma once

// The button of one global shortcut in the settings: it shows the shortcut's glyphs and, when
// clicked, records the next key combination as the new shortcut (Esc or a second click
// cancels). While it records, the settings say so, and the program keeps no global shortcut,
// so the combination reaches the recorder. Main thread only.

#include <memory>
#include <optional>

#include <QPushButton>

#include "logic/app_settings.h"
#include "platform/lifetime_guard.h"

namespace platform {
class LocalKeyMonitor;
class Sound;
}  // namespace platform

namespace nimbra {

class KeyRecorder;
struct Shortcut;

class ShortcutRecorderView final : public QPushButton {
    Q_OBJECT
public:
    ShortcutRecorderView(AppSettings& settings, ShortcutRole role, platform::LocalKeyMonitor& localKeyMonitor,
                         platform::Sound& sound, QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    // The prompt while recording, else the bound shortcut's glyphs.
    QString label() const;
    void toggleRecording();
    bool isRecording() const;
    // Shows the current value of the bound shortcut.
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void finishRecording(const std::optional<Shortcut>& shortcut);
    void cancelOnDisappear();

    AppSettings& settings_;
    ShortcutRole role_;
    std::unique_ptr<KeyRecorder> recorder_;
    platform::LifetimeGuard guard_;  // watched by the recorder's completion
};

}  // namespace nimbra
