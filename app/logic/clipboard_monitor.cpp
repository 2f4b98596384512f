#include "logic/clipboard_monitor.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include "logic/exclusion_store.h"
#include "logic/thumbnail_cache.h"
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

// What one look at a change knows before the contents come.
struct ClipboardMonitor::Look {
    std::int64_t changeCount = 0;
    std::optional<platform::RunningApplication> frontmost;
    bool excluded = false;
};

// One look, in the order of the looks. Ready once it knows what to record, if anything: when
// the contents have come for a text, after the background work for an image.
struct ClipboardMonitor::Capture {
    bool ready = false;
    std::function<void()> record;  // nothing to record when empty
};

// An image on its way to the store. The background part sees only the pasteboard's reader,
// the bytes and the image folder it writes the PNG into, never the monitor or the store.
struct ClipboardMonitor::ImageWork {
    std::shared_ptr<Capture> capture;
    std::int64_t changeCount = 0;
    std::optional<platform::RunningApplication> frontmost;
    std::vector<std::string> types;  // the pasteboard's types at the look
    std::size_t nextType = 0;        // where to look for another image representation
    std::filesystem::path imagesDir;
    std::optional<platform::Bytes> png;
    std::optional<std::string> hash;  // once the PNG's file is written
    platform::Image preview;          // small, for the pictures of the clip
    int width = 0;
    int height = 0;
};

ClipboardMonitor::ClipboardMonitor(ravix::HistoryStore& store, Facilities facilities)
    : store_(store)
    , facilities_(facilities)
    , lastChangeCount_(facilities.pasteboard.changeCount())
{
}

ClipboardMonitor::~ClipboardMonitor()
{
    if (timer_)
        timer_->invalidate();
}

void ClipboardMonitor::start()
{
    if (timer_ || changes_)
        return;
    auto look = [weak = guard_.watch(this)] {
        if (auto monitor = weak.lock())
            monitor->check();
    };
    // Where the pasteboard tells of its changes, the look follows each of them and nothing
    // wakes the program in between; the poll is for where it cannot.
    changes_ = facilities_.pasteboard.observeChanges(look);
    if (!changes_)
        timer_ = facilities_.scheduler.scheduleRepeating(pollInterval, look);
}

void ClipboardMonitor::check()
{
    auto& pasteboard = facilities_.pasteboard;
    const auto changeCount = pasteboard.changeCount();
    if (changeCount == lastChangeCount_)
        return;
    // Seen from here on, whatever comes of it: a change is looked at once.
    lastChangeCount_ = changeCount;

    // What the look decides by is taken now; the contents may come later from an owner that
    // is slow to hand them over, and are decided on then, in the order of the looks.
    Look look{changeCount, facilities_.workspace.frontmostApplication(), false};
    look.excluded = look.frontmost && look.frontmost->bundleIdentifier
        && facilities_.exclusions.contains(*look.frontmost->bundleIdentifier);
    auto capture = std::make_shared<Capture>();
    pending_.push_back(capture);
    platform::ContentsRequest request;
    request.wantsText = !look.excluded;  // an excluded application's text is not even read
    request.noTextWith.assign(std::begin(markerTypes), std::end(markerTypes));
    request.maxTextBytes = maxTextBytes;
    pasteboard.readContents(request, [weak = guard_.watch(this), look = std::move(look),
                                      capture](platform::Contents contents) {
        if (auto monitor = weak.lock())
            monitor->decide(look, capture, std::move(contents));
    });
}

void ClipboardMonitor::decide(const Look& look, const std::shared_ptr<Capture>& capture, platform::Contents contents)
{
    capture->ready = true;
    if (hasMarkerType(contents.types) || look.excluded) {
        recordReady();
        return;
    }

    const bool isOwnWrite = ownWriteChangeCount == look.changeCount;
    // Consumed by this change; a mark that a later write of the program's own set while the
    // contents were on their way stays for that write.
    if (ownWriteChangeCount && *ownWriteChangeCount <= look.changeCount)
        ownWriteChangeCount.reset();

    auto& text = contents.text;
    if (contents.textTooLong) {
        recordReady();
        return;
    }
    if (!text || ravix::text::trimWhitespaceAndLineBreaks(*text).empty()) {
        capture->ready = false;
        captureImage(capture, look, std::move(contents.types));
        return;
    }
    if (text->size() > maxTextBytes || ravix::text::hasMoreGraphemesThan(*text, maxTextLength)) {
        recordReady();
        return;
    }

    capture->record = [this, text = std::move(*text), frontmost = look.frontmost, isOwnWrite,
                       deviceName = facilities_.workspace.computerName()] {
        store_.add(text, {nameOf(frontmost), bundleIDOf(frontmost), deviceName});
        if (!isOwnWrite && onNewText)
            onNewText(text);
    };
    recordReady();
}

void ClipboardMonitor::captureImage(std::shared_ptr<Capture> capture, const Look& look,
                                    std::vector<std::string> types)
{
    auto work = std::make_shared<ImageWork>();
    work->capture = std::move(capture);
    work->changeCount = look.changeCount;
    work->frontmost = look.frontmost;
    work->types = std::move(types);
    work->imagesDir = store_.imagesDir();
    startImageWork(std::move(work));
}

// Picks the next image representation here, where the pasteboard lives, and hands reading,
// decoding and encoding it to the background: a large image takes a while to come over from
// the application that holds it.
void ClipboardMonitor::startImageWork(std::shared_ptr<ImageWork> work)
{
    platform::PieceReader pieces;
    while (!pieces && work->nextType < work->types.size()) {
        const auto& type = work->types[work->nextType++];
        if (std::find(platform::PasteboardType::images.begin(), platform::PasteboardType::images.end(), type)
            != platform::PasteboardType::images.end())
            pieces = facilities_.pasteboard.dataPieces(type);
    }
    if (!pieces) {
        work->capture->ready = true;
        recordReady();
        return;
    }
    const platform::ImageCoder* coder = &facilities_.imageCoder;
    facilities_.scheduler.runInBackground(
        [work, coder, pieces = std::move(pieces)] {
            // Decoded and encoded as the pieces come over; the decoded image goes once the
            // preview is made.
            auto transcoded = coder->transcodeToPNG(pieces);
            if (!transcoded)
                return;
            work->width = transcoded->image.width;
            work->height = transcoded->image.height;
            // The preview is made while the file is written: both take a while for a large image.
            auto preview = std::async([&image = transcoded->image] { return shrunk(image, previewSide); });
            work->png = std::move(transcoded->png);
            // Hashing and writing a large file take long enough to be felt, so they are done
            // here too; the store then only lists the clip.
            if (work->png->size() <= maxImageBytes)
                work->hash = ravix::HistoryStore::writeImageFile(work->imagesDir, *work->png);
            work->preview = preview.get();
        },
        [weak = guard_.watch(this), work] {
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
    } else if (work->png->size() <= maxImageBytes && work->hash) {
        // The bytes go with the capture, which is dropped once it is recorded: they are needed
        // again only if the file has gone in between.
        work->capture->record = [this, png = std::move(*work->png), hash = std::move(*work->hash),
                                 preview = std::move(work->preview), frontmost = work->frontmost,
                                 width = work->width, height = work->height] {
            if (willAddImage)
                willAddImage(hash, {double(width), double(height)}, preview);
            store_.addWrittenImage(hash, png, width, height, {nameOf(frontmost), bundleIDOf(frontmost)});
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
