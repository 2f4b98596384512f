#include "logic/key_interceptor.h"

#include "logic/own_event_marker.h"

namespace nimbra {

namespace EventFlags = platform::EventFlags;
namespace KeyCodes = platform::KeyCodes;
using platform::KeyEvent;
using platform::TapEventType;

KeyInterceptor::KeyInterceptor(platform::KeyEvents& keyEvents) : keyEvents_(keyEvents) {}

bool KeyInterceptor::start()
{
    if (tap_)
        return true;
    tap_ = keyEvents_.createKeyDownTap(
        combinations(), [weak = guard_.watch(this)](TapEventType type, const KeyEvent& event) {
            auto self = weak.lock();
            return self ? self->handle(type, event) : std::optional<KeyEvent>(event);
        });
    return tap_.has_value();
}

void KeyInterceptor::setListensForTab(bool listens)
{
    if (listens == listensForTab_)
        return;
    listensForTab_ = listens;
    if (tap_)
        tap_->setCombinations(combinations());
}

std::vector<platform::KeyCombination> KeyInterceptor::combinations() const
{
    std::vector<platform::KeyCombination> wanted{{KeyCodes::v, EventFlags::command},
                                                 {KeyCodes::v, EventFlags::command | EventFlags::shift}};
    if (listensForTab_)
        wanted.push_back({KeyCodes::tab, 0});
    return wanted;
}

std::optional<KeyEvent> KeyInterceptor::handle(TapEventType type, const KeyEvent& event)
{
    if (type == TapEventType::disabledByTimeout || type == TapEventType::disabledByUserInput) {
        if (tap_)
            tap_->enable();
        return event;
    }
    if (type != TapEventType::keyDown)
        return event;
    if (event.userData == ownEventMarker)
        return event;

    const auto modifiers = event.flags & EventFlags::modifierMask;
    if (event.keyCode == KeyCodes::v) {
        // The keystroke reaches its target only after willPaste has put the text in place.
        const bool pasteKeystroke = modifiers == EventFlags::command || modifiers == (EventFlags::command | EventFlags::shift);
        if (pasteKeystroke && !event.isAutorepeat && modifiers == pasteKeystrokeFlags())
            willPaste();
        return event;
    }
    if (event.keyCode == KeyCodes::tab && modifiers == 0 && !event.isAutorepeat && shouldInterceptTab()) {
        onTab();
        return std::nullopt;
    }
    return event;
}

}  // namespace nimbra
