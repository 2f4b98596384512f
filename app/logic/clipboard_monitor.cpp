#include "logic/clipboard_monitor.h"

#include <algorithm>
#include <utility>

#include "logic/exclusion_store.h"
#include "ravix/history_store.h"
#include "ravix/text.h"

namespace nimbra {

namespace {

bool hasMarkerType(const std::vector<std::string>& types)
{
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        return std::find(std::begin(ClipboardMonitor::markerTypes), std::end(ClipboardMonitor::markerTypes), type)
            != std::end(ClipboardMonitor::markerTypes);
    });
}

std::optional<std::string> nameOf(const std::optional<platform::RunningApplication>& application)
{
    return application ? application->localizedName : std::nullopt;
}

std::optional<std::string> bundleIDOf(const std::optional<platform::RunningApplication>& application)
{
    return application ? application->bundleIdentifier : std::nullopt;
}

}  // namespace

ClipboardMonitor::ClipboardMonitor(ravix::HistoryStore& store, Facilities facilities)
    : store_(store)
    , facilities_(facilities)
    , lastChangeCount_(facilities.pasteboard.changeCount())
    , self_(this, [](ClipboardMonitor*) {})
{
}

ClipboardMonitor::~ClipboardMonitor()
{
    if (timer_)
        timer_->invalidate();
}

void ClipboardMonitor::start()
{
    if (timer_)
        return;
    timer_ = facilities_.scheduler.scheduleRepeating(pollInterval, [weak = std::weak_ptr(self_)] {
        if (auto monitor = weak.lock())
            monitor->check();
    });
}

void ClipboardMonitor::check()
{
    auto& pasteboard = facilities_.pasteboard;
    const auto changeCount = pasteboard.changeCount();
    if (changeCount == lastChangeCount_)
        return;
    // Seen from here on, whatever comes of it: a change is looked at once.
    lastChangeCount_ = changeCount;

    if (hasMarkerType(pasteboard.types()))
        return;

    const auto frontmost = facilities_.workspace.frontmostApplication();
    if (frontmost && frontmost->bundleIdentifier && facilities_.exclusions.contains(*frontmost->bundleIdentifier))
        return;

    const bool isOwnWrite = ownWriteChangeCount == changeCount;
    ownWriteChangeCount.reset();

    const auto text = pasteboard.string();
    if (!text || ravix::text::trimWhitespaceAndLineBreaks(*text).empty()) {
        captureImage(frontmost);
        return;
    }
    if (ravix::text::hasMoreGraphemesThan(*text, maxTextLength))
        return;

    store_.add(*text, {nameOf(frontmost), bundleIDOf(frontmost), facilities_.workspace.computerName()});
    if (!isOwnWrite && onNewText)
        onNewText(*text);
}

void ClipboardMonitor::captureImage(const std::optional<platform::RunningApplication>& frontmost)
{
    const auto image = facilities_.pasteboard.readImage();
    if (!image)
        return;
    const auto png = facilities_.imageCoder.encodePNG(*image);
    if (!png || png->size() > maxImageBytes)
        return;
    store_.addImage(*png, image->width, image->height, {nameOf(frontmost), bundleIDOf(frontmost)});
}

}  // namespace nimbra
