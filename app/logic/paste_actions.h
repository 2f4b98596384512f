#pragma once

// Putting a clip back where the user types: write it to the general pasteboard, mark the
// write as the program's own, bring the target application to the front and, after a short
// pause, post a synthetic Command-V. No state is kept between calls, and nothing waits for
// the paste: the calls return once the pasteboard is written and the keystroke scheduled.
// Main thread only.

#include <functional>
#include <optional>
#include <string_view>

#include "platform/bytes.h"
#include "platform/image_coder.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/running_application.h"
#include "platform/scheduler.h"
#include "platform/sound.h"
#include "platform/workspace.h"
#include "ravix/clip_item.h"

namespace ravix {
class HistoryStore;
}

namespace nimbra {

class ClipboardMonitor;

// The pasteboard-write hook: run right after every pasteboard write of the program's own.
// Set once at launch to markOwnPasteboardWrite over the delegate's monitor; never cleared
// by the program (tests reset it).
extern std::function<void()> didWritePasteboard;

// What a paste reaches: the general pasteboard, the applications, the keyboard, the clock.
struct PasteFacilities {
    platform::Pasteboard& pasteboard;
    platform::Workspace& workspace;
    platform::KeyEvents& keyEvents;
    platform::Scheduler& scheduler;
    platform::Sound& sound;
    const platform::ImageCoder& imageCoder;
};

// From activating a target application to the keystroke, and without a target.
inline constexpr double pasteDelayAfterActivation = 0.2;
inline constexpr double pasteDelay = 0.08;

// A text clip as plain text, an image clip as PNG and TIFF. An image clip whose file cannot
// be read only beeps: the pasteboard keeps what it holds and nothing is activated.
void pasteClip(const PasteFacilities& facilities, const ravix::ClipItem& clip, const ravix::HistoryStore& store,
               const std::optional<platform::RunningApplication>& into);

// Writes the text as plain text only and pastes it.
void pasteText(const PasteFacilities& facilities, std::string_view text,
               const std::optional<platform::RunningApplication>& into);

// Declares PNG then TIFF; the PNG bytes as given, the TIFF when the PNG decodes.
void writeImageData(const PasteFacilities& facilities, const platform::Bytes& png);

// Command-V down and up, with the Command flag alone and ownEventMarker as user data.
void postCommandV(platform::KeyEvents& keyEvents);

// The body of didWritePasteboard: the change the write just made is the program's own.
void markOwnPasteboardWrite(ClipboardMonitor& monitor);

}  // namespace nimbra
