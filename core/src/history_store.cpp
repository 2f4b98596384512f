#include "ravix/history_store.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <openssl/evp.h>

#include "platform/base/utf8.h"
#include "platform/files/private_files.h"
#include "platform/log.h"
#include "ravix/kind_detector.h"
#include "ravix/text.h"

namespace PrivateFiles = platform::files::PrivateFiles;

namespace ravix {

namespace {

constexpr std::size_t imageFileStemLength = 16;

// Ten clips of text: far more than anyone copies, far less than a sparse file can claim.
constexpr std::size_t maxHistoryFileSize = std::size_t{256} << 20;

bool isHexDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

constexpr std::string_view logCategory = "nimbra.store";

void trace(const std::filesystem::path& path, std::string_view what, std::error_code error)
{
    platform::log(logCategory, path.string() + " " + std::string(what) + ": " + error.message());
}

// A copied image that could not be kept: the user loses that copy, so it is a warning.
void imageLost(const std::filesystem::path& path, std::error_code error)
{
    platform::warn(logCategory, "a copied image is not recorded: " + path.string() + " cannot be written: " +
                                    error.message());
}

// Strings we keep must survive the trip through "history.json" unchanged, so ill-formed
// UTF-8 is repaired on the way in rather than only on the way out.
std::optional<std::string> validOptional(std::optional<std::string> s)
{
    if (s && !platform::Utf8::isValid(*s))
        return platform::Utf8::repair(*s);
    return s;
}

std::string imageFileName(std::string_view hash)
{
    return std::string(hash.substr(0, imageFileStemLength)) + ".png";
}

}  // namespace

HistoryStore::HistoryStore(std::filesystem::path baseURL, Clock clock)
    : HistoryStore(std::move(baseURL), std::move(clock), std::filesystem::file_time_type::clock::now())
{
}

HistoryStore::HistoryStore(std::filesystem::path baseURL, Clock clock, std::filesystem::file_time_type startedAt)
    : baseURL_(std::move(baseURL)),
      imagesDir_(baseURL_ / "images"),
      fileURL_(baseURL_ / "history.json"),
      clock_(clock ? std::move(clock) : Clock(systemNow))
{
    for (const auto& folder : {baseURL_, imagesDir_}) {
        if (auto made = PrivateFiles::createFolder(folder); !made.ok())
            trace(folder, "cannot be created", made.error());
        // A write cut short by a crash leaves its temporary file; without this they pile up.
        PrivateFiles::removeLeftoverTemporaries(folder);
    }
    // A file that cannot be read now (no permission, an I/O error, a newer version's clip)
    // starts an empty history and is set aside before the first write, never written over.
    if (auto clips = readHistoryFile())
        items_ = std::move(*clips);
    sweepImageFolder(startedAt);
}

// A crash between writing an image file and listing its clip, or between saving a list and
// removing the files it no longer names (a trim, a clear), leaves files that nothing would
// ever remove. Only files older than this store go: one written since belongs to a capture
// under way. Nothing goes while the history on disk could not be read: its clips may name them.
void HistoryStore::sweepImageFolder(std::filesystem::file_time_type startedAt)
{
    if (setAsideBeforeSaving_)
        return;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(imagesDir_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        const bool named = std::any_of(items_.begin(), items_.end(), [&](const ClipItem& c) { return c.imageFile == name; });
        if (named || entry->is_directory(ignored))
            continue;
        const auto written = entry->symlink_status(ignored).type() == std::filesystem::file_type::symlink
                                 ? std::filesystem::file_time_type::min()
                                 : entry->last_write_time(ignored);
        if (ignored || written >= startedAt)
            continue;
        if (std::filesystem::remove(entry->path(), ignored))
            platform::log(logCategory, entry->path().string() + " was named by no clip and is removed");
        else if (ignored)
            trace(entry->path(), "is named by no clip but cannot be removed", ignored);
    }
}

std::unique_ptr<HistoryStore> HistoryStore::makeDefault(const std::filesystem::path& dataHome, Clock clock)
{
    return std::make_unique<HistoryStore>(defaultFolder(dataHome), std::move(clock));
}

std::optional<std::vector<ClipItem>> HistoryStore::readHistoryFile()
{
    auto bytes = PrivateFiles::readBytes(fileURL_, maxHistoryFileSize);
    if (!bytes) {
        setAsideBeforeSaving_ = !PrivateFiles::isMissing(fileURL_);
        if (setAsideBeforeSaving_)
            platform::log(logCategory, fileURL_.string() + " cannot be read");
        return std::nullopt;
    }
    auto clips = ClipJson::decodeList(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!clips)
        platform::log(logCategory, fileURL_.string() + " is damaged and was not read");
    // Clips beyond the capacity are cut off without deleting their image files.
    if (clips && clips->size() > capacity)
        clips->resize(capacity);
    setAsideBeforeSaving_ = !clips;
    return clips;
}

// --- operations ---------------------------------------------------------------------------

void HistoryStore::add(std::string_view rawText, ClipSource source)
{
    const std::string clipText = platform::Utf8::repair(rawText);
    ClipItem clip;
    auto held = std::find_if(items_.begin(), items_.end(), [&](const ClipItem& c) {
        return !c.isImage() && text::canonicallyEqual(c.text, clipText);
    });
    if (held != items_.end()) {
        // Moving keeps who copied it first; only the date says it was copied again.
        clip = std::move(*held);
        items_.erase(held);
        clip.date = clock_();
    } else {
        clip.id = Uuid::random();
        clip.text = clipText;
        clip.kind = KindDetector::detect(clipText);
        clip.date = clock_();
        clip.sourceAppName = validOptional(std::move(source.appName));
        clip.sourceBundleID = validOptional(std::move(source.bundleID));
        clip.deviceName = validOptional(std::move(source.deviceName));
    }
    items_.insert(items_.begin(), clip);
    didInsert(std::move(clip));
}

void HistoryStore::addImage(std::span<const std::uint8_t> pngData, double width, double height, ClipSource source)
{
    const auto digest = imageHash(pngData);
    if (!digest) {
        platform::log(logCategory, "an image was not added: its SHA-256 digest cannot be computed");
        return;
    }
    insertImage(*digest, pngData, ImageFile::toWrite, width, height, std::move(source));
}

std::optional<std::string> HistoryStore::writeImageFile(const std::filesystem::path& imagesDir,
                                                        std::span<const std::uint8_t> pngData)
{
    auto digest = imageHash(pngData);
    if (!digest) {
        platform::log(logCategory, "an image was not added: its SHA-256 digest cannot be computed");
        return std::nullopt;
    }
    const auto file = imagesDir / imageFileName(*digest);
    if (auto written = PrivateFiles::writeAtomically(file, pngData); !written.ok()) {
        imageLost(file, written.error());
        return std::nullopt;
    }
    return digest;
}

void HistoryStore::addWrittenImage(const std::string& hash, std::span<const std::uint8_t> pngData, double width,
                                   double height, ClipSource source)
{
    insertImage(hash, pngData, ImageFile::written, width, height, std::move(source));
}

void HistoryStore::insertImage(const std::string& hash, std::span<const std::uint8_t> pngData, ImageFile file,
                               double width, double height, ClipSource source)
{
    ClipItem clip;
    auto held = std::find_if(items_.begin(), items_.end(),
                             [&](const ClipItem& c) { return c.imageHash && *c.imageHash == hash; });
    if (held != items_.end()) {
        clip = std::move(*held);
        items_.erase(held);
        clip.date = clock_();
    } else {
        const std::string fileName = imageFileName(hash);
        std::error_code missing;
        // A file written ahead may have gone since with a clip that held it (a clear).
        if (file == ImageFile::toWrite || !std::filesystem::exists(imagesDir_ / fileName, missing)) {
            if (auto written = PrivateFiles::writeAtomically(imagesDir_ / fileName, pngData); !written.ok()) {
                imageLost(imagesDir_ / fileName, written.error());
                return;
            }
        }
        clip.id = Uuid::random();
        clip.text = ClipItem::imageText(width, height);
        clip.kind = ClipKind::image;
        clip.date = clock_();
        clip.sourceAppName = validOptional(std::move(source.appName));
        clip.sourceBundleID = validOptional(std::move(source.bundleID));
        clip.imageFile = fileName;
        clip.imageHash = hash;
        clip.deviceName = validOptional(std::move(source.deviceName));
    }
    items_.insert(items_.begin(), clip);
    didInsert(std::move(clip));
}

void HistoryStore::applyRemote(ClipItem clip, std::optional<std::span<const std::uint8_t>> imageData)
{
    clip.text = platform::Utf8::repair(clip.text);
    clip.sourceAppName = validOptional(std::move(clip.sourceAppName));
    clip.sourceBundleID = validOptional(std::move(clip.sourceBundleID));
    clip.imageFile = validOptional(std::move(clip.imageFile));
    clip.imageHash = validOptional(std::move(clip.imageHash));
    clip.deviceName = validOptional(std::move(clip.deviceName));

    if (clip.isImage() && imageData) {
        // The file is named after the hash the clip carries when that is usable as a name,
        // else after the bytes themselves; the carried hash is kept as it came either way.
        const auto stem =
            clip.imageHash && isHexDigits(*clip.imageHash) ? clip.imageHash : imageHash(*imageData);
        if (stem) {
            const std::string fileName = imageFileName(*stem);
            if (auto written = PrivateFiles::writeAtomically(imagesDir_ / fileName, *imageData); !written.ok())
                trace(imagesDir_ / fileName, "cannot be written", written.error());
            clip.imageFile = fileName;
        }
    }

    // Replaced clips go silently and keep their files: the fetched clip stands in for them.
    std::erase_if(items_, [&](const ClipItem& c) {
        if (c.id == clip.id)
            return true;
        if (clip.isImage())
            return clip.imageHash && c.imageHash && *c.imageHash == *clip.imageHash;
        return !c.isImage() && text::canonicallyEqual(c.text, clip.text);
    });
    items_.push_back(std::move(clip));
    sortByDate();
    const std::vector<ClipItem> trimmed = trim();
    save();
    deleteImageFiles(trimmed);
    if (!trimmed.empty())
        fireDelete(trimmed);
    fireChange();
}

void HistoryStore::applyRemoteDelete(const Uuid& id)
{
    removeClip(id, Removal::remote);
}

void HistoryStore::deleteClip(const Uuid& id)
{
    removeClip(id, Removal::local);
}

void HistoryStore::clear()
{
    const std::vector<ClipItem> removed = std::exchange(items_, {});
    save();
    deleteImageFiles(removed);
    fireDelete(removed);
    fireChange();
}

void HistoryStore::reload()
{
    if (auto clips = readHistoryFile())
        items_ = std::move(*clips);
    fireChange();
}

std::optional<std::filesystem::path> HistoryStore::imageURL(const ClipItem& clip) const
{
    // The name comes from a file or from another device; only a plain name may reach the
    // file system, so nothing outside the image folder is read or deleted.
    if (!clip.imageFile || !PrivateFiles::isPlainFileName(*clip.imageFile))
        return std::nullopt;
    return imagesDir_ / *clip.imageFile;
}

std::optional<std::vector<std::uint8_t>> HistoryStore::imageData(const ClipItem& clip) const
{
    auto url = imageURL(clip);
    if (!url)
        return std::nullopt;
    return PrivateFiles::readBytes(*url);
}

std::optional<std::string> HistoryStore::imageHash(std::span<const std::uint8_t> data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

// --- inner steps --------------------------------------------------------------------------

void HistoryStore::didInsert(ClipItem clip)
{
    const std::vector<ClipItem> trimmed = trim();
    save();
    deleteImageFiles(trimmed);
    fireUpsert(clip);
    if (!trimmed.empty())
        fireDelete(trimmed);
    fireChange();
}

std::vector<ClipItem> HistoryStore::trim()
{
    if (items_.size() <= capacity)
        return {};
    std::vector<ClipItem> removed(std::make_move_iterator(items_.begin() + capacity),
                                  std::make_move_iterator(items_.end()));
    items_.erase(items_.begin() + capacity, items_.end());
    return removed;
}

// Image files go after the list that no longer names them is saved: a crash in between
// leaves a file too many, never a clip without its image.
void HistoryStore::deleteImageFiles(const std::vector<ClipItem>& clips)
{
    for (const ClipItem& clip : clips)
        deleteImageFile(clip);
}

void HistoryStore::deleteImageFile(const ClipItem& clip)
{
    auto url = imageURL(clip);
    if (!url)
        return;
    // Two clips can name one file (a fetched image whose carried hash is unusable is named
    // after its bytes). The file goes only with the last clip that names it.
    const bool stillNamed = std::any_of(items_.begin(), items_.end(),
                                        [&](const ClipItem& c) { return c.imageFile == clip.imageFile; });
    if (stillNamed)
        return;
    std::error_code error;
    if (!std::filesystem::remove(*url, error) && error)
        trace(*url, "cannot be removed", error);
}

void HistoryStore::sortByDate()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [](const ClipItem& a, const ClipItem& b) { return a.date > b.date; });
}

void HistoryStore::save()
{
    if (setAsideBeforeSaving_) {
        if (auto setAside = PrivateFiles::setAside(fileURL_); !setAside.ok() && !PrivateFiles::isMissing(fileURL_)) {
            notSaved(fileURL_.string() + " failed to load and cannot be set aside, so it is not written over: " +
                     setAside.error().message());
            return;
        }
        platform::log(logCategory, fileURL_.string() + " failed to load and is set aside beside it");
        setAsideBeforeSaving_ = false;
    }
    // A failed encode or write leaves the list in memory authoritative; the next change, or a
    // retry, tries again.
    try {
        std::string document = ClipJson::encodeList(items_);
        if (auto written = PrivateFiles::writeAtomically(fileURL_, document); !written.ok()) {
            const std::error_code error = written.error();
            const bool noRoom = error == std::errc::no_space_on_device || error == std::errc::file_too_large ||
                                error.value() == EDQUOT;
            if (noRoom && saveWithoutRoom(std::move(document))) {
                trace(fileURL_, "cannot be written, and is written over in place", error);
                return saved();
            }
            notSaved(fileURL_.string() + " cannot be written: " + error.message());
            return;
        }
        saved();
    } catch (const std::exception& failure) {
        notSaved(fileURL_.string() + " cannot be encoded: " + failure.what());
    }
}

void HistoryStore::retrySave()
{
    if (unsaved_)
        save();
}

// The first failure is a warning: until a write goes through, what was copied since lives in
// memory only and goes with the program. Failures after it are a trace.
void HistoryStore::notSaved(const std::string& line)
{
    if (unsaved_) {
        platform::log(logCategory, line);
        return;
    }
    unsaved_ = true;
    platform::warn(logCategory, line + "; the history is kept in memory until it can be written");
}

void HistoryStore::saved()
{
    if (std::exchange(unsaved_, false))
        platform::log(logCategory, fileURL_.string() + " is written again");
}

// A full disk must not bring back what was just cleared or deleted (a password, say). The
// list, or failing that the list on disk without the clips that have left, is written over the
// old file when it is no longer: padded with spaces, the file parses at every moment. True
// when the whole list went.
bool HistoryStore::saveWithoutRoom(std::string document)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(fileURL_, error)))
        return false;
    const std::uintmax_t onDisk = std::filesystem::file_size(fileURL_, error);
    if (error)
        return false;
    bool whole = true;
    if (document.size() > onDisk) {
        auto bytes = PrivateFiles::readAll(fileURL_, maxHistoryFileSize);
        auto kept = bytes ? ClipJson::decodeList(*bytes) : std::nullopt;
        if (!kept)
            return false;
        std::erase_if(*kept, [&](const ClipItem& clip) {
            return std::none_of(items_.begin(), items_.end(), [&](const ClipItem& c) { return c.id == clip.id; });
        });
        document = ClipJson::encodeList(*kept);
        if (document.size() > onDisk)
            return false;
        whole = false;
    }
    document.resize(static_cast<std::size_t>(onDisk), ' ');
    if (auto written = PrivateFiles::overwriteInPlace(fileURL_, document); !written.ok()) {
        trace(fileURL_, "cannot be written over in place", written.error());
        return false;
    }
    return whole;
}

void HistoryStore::removeClip(const Uuid& id, Removal removal)
{
    auto held = std::find_if(items_.begin(), items_.end(), [&](const ClipItem& c) { return c.id == id; });
    if (held == items_.end())
        return;
    const ClipItem removed = std::move(*held);
    items_.erase(held);
    save();
    deleteImageFile(removed);
    if (removal == Removal::local)
        fireDelete({removed});
    fireChange();
}

// The callbacks may replace themselves while they run; call a copy.
void HistoryStore::fireUpsert(const ClipItem& clip)
{
    if (auto callback = onLocalUpsert)
        callback(clip);
}

void HistoryStore::fireDelete(const std::vector<ClipItem>& clips)
{
    if (auto callback = onLocalDelete)
        callback(clips);
}

void HistoryStore::fireChange()
{
    if (auto callback = onChange)
        callback();
}

}  // namespace ravix
