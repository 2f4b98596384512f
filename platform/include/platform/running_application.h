#pragma once

// A running application as the workspace describes it: a snapshot taken when asked.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image.h"

namespace platform {

using Pid = std::int32_t;

enum class ActivationPolicy {
    regular = 0,     // an ordinary application with windows and a Dock presence
    accessory = 1,   // no Dock icon or menu bar of its own; may show windows
    prohibited = 2,  // a background process that never becomes active
};

struct RunningApplication {
    Pid processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<Image> icon;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    // The window the snapshot was taken from, when the desktop names windows: for the
    // frontmost application, the window the user works in. Activating the snapshot brings
    // that window back while it exists, not just any window of the application.
    std::optional<std::uint64_t> window;
    // A terminal emulator: its paste keystroke is Command-Shift-V, since Command-V (Control-V
    // on Linux) is a key the programs in it receive.
    bool isTerminal = false;

    // Two snapshots name the same application when their process is the same.
    bool isSameApplication(const RunningApplication& other) const
    {
        return processIdentifier == other.processIdentifier;
    }
};

}  // namespace platform
