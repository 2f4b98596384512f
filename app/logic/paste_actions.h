#pragma once

// Putting a clip back where the user types: write it to the general pasteboard, mark the
// write as the program's own, bring the target application to the front and, after a short
// pause, post a synthetic Command-V. No state is kept between calls, and nothing waits for
// the paste: the calls return once the pasteboard is written and the keystroke scheduled.
//
// The keystroke waits, past the pause, until the user has let go of the keys that were down
// when the paste was asked for (the Tab, the accept shortcut, the key that picked a row),
// for at most pasteKeyReleaseLimit: a synthetic key pressed in the middle of the user's own
// combination would reach the application as another combination. With a target, it also
// waits until the target's window is in front (a busy window manager takes its time), for
// at most pasteActivationLimit. A terminal gets its own paste keystroke, Command-Shift-V.
// Main thread only.

#include <cstdint>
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

// What a paste reaches: the general pasteboard, the applications, the keyboard, the clock.
struct PasteFacilities {
    platform::Pasteboard& pasteboard;
    platform::Workspace& workspace;
    platform::KeyEvents& keyEvents;
    platform::Scheduler& scheduler;
    platform::Sound& sound;
    const platform::ImageCoder& imageCoder;
    // Runs right after every pasteboard write of the program's own: the delegate marks the
    // change in its clipboard monitor (markOwnPasteboardWrite), so it is not recorded.
    std::function<void()> didWritePasteboard;
};

// From activating a target application to the keystroke, and without a target.
inline constexpr double pasteDelayAfterActivation = 0.2;
inline constexpr double pasteDelay = 0.08;
// How long the keystroke waits at most, after that pause, for the user's keys to come up,
// and for an activated target to be in front; and how often it looks.
inline constexpr double pasteKeyReleaseLimit = 0.5;
inline constexpr double pasteActivationLimit = 1.0;
inline constexpr double pasteKeyReleasePoll = 0.01;

// The modifier flags of the paste keystroke in an application: Command, and Shift as well
// in a terminal.
std::uint64_t pasteKeystrokeFlags(const std::optional<platform::RunningApplication>& application);

// A text clip as plain text, an image clip as PNG and TIFF. An image clip whose file cannot
// be read only beeps: the pasteboard keeps what it holds and nothing is activated.
void pasteClip(const PasteFacilities& facilities, const ravix::ClipItem& clip, const ravix::HistoryStore& store,
               const std::optional<platform::RunningApplication>& into);

// Writes the text as plain text only and pastes it.
void pasteText(const PasteFacilities& facilities, std::string_view text,
               const std::optional<platform::RunningApplication>& into);

// Declares PNG then TIFF; the PNG bytes as given, the TIFF when the PNG decodes.
void writeImageData(const PasteFacilities& facilities, const platform::Bytes& png);

// Command-V down and up, with the given flags (Command alone unless a terminal wants Shift
// too) and ownEventMarker as user data.
void postCommandV(platform::KeyEvents& keyEvents, std::uint64_t flags = platform::EventFlags::command);

// The delegate's didWritePasteboard: the change the write just made is the program's own.
void markOwnPasteboardWrite(ClipboardMonitor& monitor);

}  // namespace nimbra
