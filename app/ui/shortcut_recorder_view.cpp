#include "ui/shortcut_recorder_view.h"

#include "logic/key_recorder.h"
#include "logic/shortcut.h"
#include "strings.h"
#include "ui/style.h"

namespace nimbra {

ShortcutRecorderView::ShortcutRecorderView(AppSettings& settings, ShortcutRole role,
                                           platform::LocalKeyMonitor& localKeyMonitor, platform::Sound& sound,
                                           QWidget* parent)
    : QPushButton(parent), settings_(settings), role_(role),
      recorder_(std::make_unique<KeyRecorder>(localKeyMonitor, sound))
{
    setFont(style::font(style::TextStyle::body, QFont::Normal, style::Design::rounded));
    setMinimumWidth(110);
    // The recorder belongs to this button, so the label can follow it directly.
    recorder_->onRecordingChange = [this] { refresh(); };
    connect(this, &QPushButton::clicked, this, [this] { toggleRecording(); });
    refresh();
}

ShortcutRecorderView::~ShortcutRecorderView()
{
    cancelOnDisappear();
}

QString ShortcutRecorderView::label() const
{
    return recorder_->isRecording() ? qt(strings::recorderPrompt) : qt(settings_.shortcut(role_).display);
}

bool ShortcutRecorderView::isRecording() const
{
    return recorder_->isRecording();
}

void ShortcutRecorderView::refresh()
{
    setText(withoutMnemonics(label()));
}

void ShortcutRecorderView::toggleRecording()
{
    if (recorder_->isRecording()) {
        recorder_->stop();
        settings_.setIsRecordingShortcut(false);  // the shortcut itself stays as it was
    } else {
        settings_.setIsRecordingShortcut(true);
        recorder_->start([weak = guard_.watch(this)](const std::optional<Shortcut>& shortcut) {
            if (auto self = weak.lock())
                self->finishRecording(shortcut);
        });
    }
    refresh();
}

void ShortcutRecorderView::finishRecording(const std::optional<Shortcut>& shortcut)
{
    if (shortcut)
        settings_.setShortcut(role_, *shortcut);
    settings_.setIsRecordingShortcut(false);
    refresh();
}

void ShortcutRecorderView::cancelOnDisappear()
{
    if (!recorder_->isRecording())
        return;
    recorder_->stop();
    settings_.setIsRecordingShortcut(false);
    refresh();
}

void ShortcutRecorderView::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    cancelOnDisappear();
}

}  // namespace nimbra
