#pragma once

// The paste queue: while it is on, each text the user copies is appended, and each
// Command-V the user types pastes the oldest one. Turning it on or off empties it; images
// never enter it. Owned by the application delegate; main thread only.

#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace nimbra {

class ClipboardMonitor;

class PasteQueue final {
public:
    PasteQueue() = default;
    PasteQueue(const PasteQueue&) = delete;
    PasteQueue& operator=(const PasteQueue&) = delete;

    bool isActive() const { return isActive_; }
    // Oldest first, exactly as copied; empty whenever the queue is off.
    const std::vector<std::string>& items() const { return items_; }

    void start() { setActive(true); }
    void stop() { setActive(false); }
    // Sets the mode and empties the queue, then fires onChange.
    void setActive(bool active);
    // Appends while on, then fires onChange; does nothing at all while off.
    void enqueue(std::string text);
    // The oldest text, removed (then onChange); nothing, and no onChange, while off or empty.
    std::optional<std::string> dequeue();

    // After every change of the mode or the items. Set once by the application delegate.
    std::function<void()> onChange;

private:
    void fireChange();

    bool isActive_ = false;
    std::vector<std::string> items_;
};

// The application delegate's two queue handlers, installed at launch.

// ClipboardMonitor::onNewText: the user copied a text.
void newTextCopied(PasteQueue& queue, const std::string& text);

// The key interceptor's Command-V, before the target application sees it: takes in a copy
// the monitor has not seen yet, then puts the oldest queued text on the pasteboard as the
// program's own write. An empty queue leaves the pasteboard as it is.
void willPaste(PasteQueue& queue, ClipboardMonitor& monitor);

}  // namespace nimbra
