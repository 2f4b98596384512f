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

// One look that found something to record. Ready once it knows what: at once for a text,
// after the background work for an image.
struct ClipboardMonitor::Capture {
    bool ready = false;
    std::function<void()> record;  // nothing to record when empty
};

// An image on its way to the store. The background part sees only encoded, decoded and
// re-encoded bytes, never the monitor.
struct ClipboardMonitor::ImageWork {
    std::shared_ptr<Capture> capture;
    std::int64_t changeCount = 0;
    std::optional<platform::RunningApplication> frontmost;
    std::vector<std::string> types;  // the pasteboard's types at the look
    std::size_t nextType = 0;        // where to look for another image representation
    platform::Bytes offered;         // the representation being tried
    std::optional<platform::Bytes> png;
    int width = 0;
    int height = 0;
};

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

    auto text = pasteboard.string();
    if (!text || ravix::text::trimWhitespaceAndLineBreaks(*text).empty()) {
        captureImage(changeCount, frontmost);
        return;
    }
    if (ravix::text::hasMoreGraphemesThan(*text, maxTextLength))
        return;

    auto capture = std::make_shared<Capture>();
    capture->ready = true;
    capture->record = [this, text = std::move(*text), frontmost, isOwnWrite,
                       deviceName = facilities_.workspace.computerName()] {
        store_.add(text, {nameOf(frontmost), bundleIDOf(frontmost), deviceName});
        if (!isOwnWrite && onNewText)
            onNewText(text);
    };
    pending_.push_back(std::move(capture));
    recordReady();
}

void ClipboardMonitor::captureImage(std::int64_t changeCount,
                                    const std::optional<platform::RunningApplication>& frontmost)
{
    auto work = std::make_shared<ImageWork>();
    work->capture = std::make_shared<Capture>();
    work->changeCount = changeCount;
    work->frontmost = frontmost;
    work->types = facilities_.pasteboard.types();
    pending_.push_back(work->capture);
    startImageWork(std::move(work));
}

// Reads the next image representation here, where the pasteboard lives, and hands its
// decoding and encoding to the background.
void ClipboardMonitor::startImageWork(std::shared_ptr<ImageWork> work)
{
    auto& pasteboard = facilities_.pasteboard;
    std::optional<platform::Bytes> offered;
    while (!offered && work->nextType < work->types.size()) {
        const auto& type = work->types[work->nextType++];
        if (std::find(platform::PasteboardType::images.begin(), platform::PasteboardType::images.end(), type)
            != platform::PasteboardType::images.end())
            offered = pasteboard.data(type);
    }
    if (!offered) {
        work->capture->ready = true;
        recordReady();
        return;
    }
    work->offered = std::move(*offered);
    const platform::ImageCoder* coder = &facilities_.imageCoder;
    facilities_.scheduler.runInBackground(
        [work, coder] {
            auto image = coder->decode(work->offered);
            platform::Bytes().swap(work->offered);
            if (!image)
                return;
            work->width = image->width;
            work->height = image->height;
            work->png = coder->encodePNG(*image);
        },
        [weak = std::weak_ptr(self_), work] {
            if (auto monitor = weak.lock())
                monitor->finishImageWork(work);
        });
}

void ClipboardMonitor::finishImageWork(const std::shared_ptr<ImageWork>& work)
{
    if (!work->png) {
        // Not an image after all: the next representation may be, while the pasteboard still
        // holds what was seen.
        if (facilities_.pasteboard.changeCount() == work->changeCount) {
            startImageWork(work);
            return;
        }
    } else if (work->png->size() <= maxImageBytes) {
        // The bytes go with the capture, which is dropped once they are on disk.
        work->capture->record = [this, png = std::move(*work->png), frontmost = work->frontmost,
                                 width = work->width, height = work->height] {
            store_.addImage(png, width, height, {nameOf(frontmost), bundleIDOf(frontmost)});
        };
        work->png.reset();
    }
    work->capture->ready = true;
    recordReady();
}

void ClipboardMonitor::recordReady()
{
    while (!pending_.empty() && pending_.front()->ready) {
        const auto capture = std::move(pending_.front());
        pending_.pop_front();
        if (capture->record)
            capture->record();
    }
}

}  // namespace nimbra
