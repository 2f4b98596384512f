#include "logic/paste_actions.h"

#include <string>
#include <vector>

#include "logic/clipboard_monitor.h"
#include "logic/own_event_marker.h"
#include "platform/key_codes.h"
#include "ravix/history_store.h"

namespace nimbra {

std::function<void()> didWritePasteboard;

namespace {

void runDidWritePasteboard()
{
    if (didWritePasteboard)
        didWritePasteboard();
}

// Brings the target to the front (the answer is not looked at) and schedules the keystroke.
void activateAndPaste(const PasteFacilities& facilities, const std::optional<platform::RunningApplication>& into)
{
    double delay = pasteDelay;
    if (into) {
        facilities.workspace.activate(*into);
        delay = pasteDelayAfterActivation;
    }
    // The keystroke is never cancelled; it pastes whatever the pasteboard holds when it lands.
    facilities.scheduler.scheduleAfter(delay, [&keyEvents = facilities.keyEvents] { postCommandV(keyEvents); });
}

}  // namespace

void pasteClip(const PasteFacilities& facilities, const ravix::ClipItem& clip, const ravix::HistoryStore& store,
               const std::optional<platform::RunningApplication>& into)
{
    if (clip.kind != ravix::ClipKind::image) {
        pasteText(facilities, clip.text, into);
        return;
    }
    const auto data = store.imageData(clip);
    if (!data) {
        facilities.sound.beep();
        return;
    }
    writeImageData(facilities, *data);
    activateAndPaste(facilities, into);
}

void pasteText(const PasteFacilities& facilities, std::string_view text,
               const std::optional<platform::RunningApplication>& into)
{
    facilities.pasteboard.clearContents();
    facilities.pasteboard.setString(text);
    runDidWritePasteboard();
    activateAndPaste(facilities, into);
}

void writeImageData(const PasteFacilities& facilities, const platform::Bytes& png)
{
    auto& pasteboard = facilities.pasteboard;
    pasteboard.clearContents();
    pasteboard.declareTypes({std::string(platform::PasteboardType::png), std::string(platform::PasteboardType::tiff)});
    pasteboard.setData(png, platform::PasteboardType::png);
    if (const auto image = facilities.imageCoder.decode(png)) {
        if (const auto tiff = facilities.imageCoder.encodeTIFF(*image))
            pasteboard.setData(*tiff, platform::PasteboardType::tiff);
    }
    runDidWritePasteboard();
}

void postCommandV(platform::KeyEvents& keyEvents)
{
    for (const auto direction : {platform::KeyDirection::down, platform::KeyDirection::up}) {
        platform::KeyEvent event;
        event.direction = direction;
        event.keyCode = platform::KeyCodes::v;
        event.flags = platform::EventFlags::command;
        event.userData = ownEventMarker;
        keyEvents.postKeyEvent(event);
    }
}

void markOwnPasteboardWrite(ClipboardMonitor& monitor)
{
    monitor.ownWriteChangeCount = monitor.pasteboard().changeCount();
}

}  // namespace nimbra
