#include "logic/paste_queue.h"

#include <utility>

#include "logic/clipboard_monitor.h"
#include "logic/paste_actions.h"

namespace nimbra {

void PasteQueue::setActive(bool active)
{
    isActive_ = active;
    items_.clear();
    fireChange();
}

void PasteQueue::enqueue(std::string text)
{
    if (!isActive_)
        return;
    items_.push_back(std::move(text));
    fireChange();
}

std::optional<std::string> PasteQueue::dequeue()
{
    if (!isActive_ || items_.empty())
        return std::nullopt;
    auto text = std::move(items_.front());
    items_.erase(items_.begin());
    fireChange();
    return text;
}

void PasteQueue::fireChange()
{
    if (onChange)
        onChange();
}

void newTextCopied(PasteQueue& queue, const std::string& text)
{
    queue.enqueue(text);
}

void willPaste(PasteQueue& queue, ClipboardMonitor& monitor)
{
    if (!queue.isActive())
        return;
    monitor.check();
    const auto text = queue.dequeue();
    if (!text)
        return;
    auto& pasteboard = monitor.pasteboard();
    pasteboard.clearContents();
    pasteboard.setString(*text);
    markOwnPasteboardWrite(monitor);
}

}  // namespace nimbra
