#include "logic/paste_actions.h"

#include <string>
#include <vector>

#include "logic/clipboard_monitor.h"
#include "logic/own_event_marker.h"
#include "platform/key_codes.h"
#include "ravix/history_store.h"

namespace nimbra {

namespace {

void runDidWritePasteboard(const PasteFacilities& facilities)
{
    if (facilities.didWritePasteboard)
        facilities.didWritePasteboard();
}

// What the keystroke needs when it is due; all of it outlives the program's pastes.
struct Keystroke {
    platform::KeyEvents& keyEvents;
    platform::Workspace& workspace;
    platform::Scheduler& scheduler;
};

bool isInFront(platform::Workspace& workspace, const platform::RunningApplication& target)
{
    const auto front = workspace.frontmostApplication();
    return front && front->isSameApplication(target) && (!target.window || front->window == target.window);
}

// Posts the keystroke once none of the keys that asked for it is down any more and the
// target is in front, or once it has waited long enough for each. A key let go and pressed
// again is a new press, not one to wait for.
void postWhenReady(Keystroke keystroke, platform::HeldKeys asking, std::optional<platform::RunningApplication> target,
                   double waited)
{
    asking = asking.commonWith(keystroke.keyEvents.heldKeys());
    const bool keysDown = !asking.empty() && waited < pasteKeyReleaseLimit;
    const bool targetBehind = target && waited < pasteActivationLimit && !isInFront(keystroke.workspace, *target);
    if (keysDown || targetBehind) {
        keystroke.scheduler.scheduleAfter(pasteKeyReleasePoll, [keystroke, asking, target, waited] {
            postWhenReady(keystroke, asking, target, waited + pasteKeyReleasePoll);
        });
        return;
    }
    // The application in front when the keystroke lands is the one that receives it.
    postCommandV(keystroke.keyEvents, pasteKeystrokeFlags(keystroke.workspace.frontmostApplication()));
}

// Brings the target to the front and schedules the keystroke. A target that cannot come to
// the front (it has quit) is not waited for: the keystroke goes to whatever is in front.
void activateAndPaste(const PasteFacilities& facilities, const std::optional<platform::RunningApplication>& into)
{
    double delay = pasteDelay;
    std::optional<platform::RunningApplication> awaited;
    if (into) {
        if (facilities.workspace.activate(*into))
            awaited = into;
        delay = pasteDelayAfterActivation;
    }
    // The keystroke is never cancelled; it pastes whatever the pasteboard holds when it lands.
    const Keystroke keystroke{facilities.keyEvents, facilities.workspace, facilities.scheduler};
    facilities.scheduler.scheduleAfter(delay, [keystroke, asking = facilities.keyEvents.heldKeys(), awaited] {
        postWhenReady(keystroke, asking, awaited, 0);
    });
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
    runDidWritePasteboard(facilities);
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
    runDidWritePasteboard(facilities);
}

std::uint64_t pasteKeystrokeFlags(const std::optional<platform::RunningApplication>& application)
{
    const bool terminal = application && application->isTerminal;
    return platform::EventFlags::command | (terminal ? platform::EventFlags::shift : 0);
}

void postCommandV(platform::KeyEvents& keyEvents, std::uint64_t flags)
{
    for (const auto direction : {platform::KeyDirection::down, platform::KeyDirection::up}) {
        platform::KeyEvent event;
        event.direction = direction;
        event.keyCode = platform::KeyCodes::v;
        event.flags = flags;
        event.userData = ownEventMarker;
        keyEvents.postKeyEvent(event);
    }
}

void markOwnPasteboardWrite(ClipboardMonitor& monitor)
{
    monitor.ownWriteChangeCount = monitor.pasteboard().changeCount();
}

}  // namespace nimbra
