#pragma once

// The persistent clip history: at most `capacity` clips, newest first, kept in memory and
// mirrored in a data folder as "history.json" plus one PNG file per image clip in "images".
// The program makes one store at start and shares it (monitor, menu, panels, suggestions,
// cloud sync); it runs on the main thread only and has no locks.
//
// Every change is saved before any callback runs, and the callbacks always come in the order
// onLocalUpsert, onLocalDelete, onChange, each only where the operation calls for it.
// Failures are absorbed: an unreadable history file means an empty history (the file is set
// aside, never written over), a failed write leaves the list in memory authoritative, and
// nothing reaches the caller; each leaves a line under "nimbra.store" (platform/log.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ravix/clip_item.h"
#include "ravix/date.h"
#include "ravix/uuid.h"

namespace ravix {

// Where a copied clip came from: the frontmost application when it was copied and, for text
// clips only, the name of this computer (image clips carry none).
struct ClipSource {
    std::optional<std::string> appName;
    std::optional<std::string> bundleID;
    std::optional<std::string> deviceName;
};

class HistoryStore final {
public:
    static constexpr std::size_t capacity = 10;

    // Creates the data folder and its "images" folder (errors ignored), removes the temporary
    // files of writes a crash cut short, loads "history.json" and removes the image files no
    // clip names that are older than the store. No callback fires. Dates of new and moved
    // clips come from clock.
    explicit HistoryStore(std::filesystem::path baseURL, Clock clock = systemNow);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // The program's store: the data folder "Ravix" inside the user's data home
    // ($XDG_DATA_HOME, which start-up works out).
    static std::unique_ptr<HistoryStore> makeDefault(const std::filesystem::path& dataHome,
                                                     Clock clock = systemNow);
    static std::filesystem::path defaultFolder(const std::filesystem::path& dataHome) { return dataHome / "Ravix"; }

    // Index 0 is the newest clip.
    const std::vector<ClipItem>& items() const { return items_; }

    const std::filesystem::path& baseURL() const { return baseURL_; }
    const std::filesystem::path& imagesDir() const { return imagesDir_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }

    // After every change of the list.
    std::function<void()> onChange;
    // With the clip that a local add inserted or moved to the top.
    std::function<void(const ClipItem&)> onLocalUpsert;
    // With the clips that left the history locally: trimmed, deleted or cleared.
    std::function<void(const std::vector<ClipItem>&)> onLocalDelete;

    // A copied text. An equal text already held moves to the top with a new date and keeps
    // its id, kind, source and device; otherwise a new clip is classified and inserted.
    void add(std::string_view text, ClipSource source = {});

    // A copied image as PNG bytes, width and height in pixels. Equal bytes already held move
    // their clip to the top without writing the file again. When the PNG cannot be hashed or
    // written nothing is added or reported.
    void addImage(std::span<const std::uint8_t> pngData, double width, double height, ClipSource source = {});

    // The slow half of an image add, for any thread: hashes the PNG bytes and writes their
    // file into the image folder (equal bytes always get the same name, so writing it again
    // changes nothing). The digest, or nullopt when either fails.
    static std::optional<std::string> writeImageFile(const std::filesystem::path& imagesDir,
                                                     std::span<const std::uint8_t> pngData);
    // addImage for bytes whose file writeImageFile has written, by their digest: the same
    // outcome without hashing or writing again. The file is written once more only when it
    // has gone since (the history was cleared in between).
    void addWrittenImage(const std::string& hash, std::span<const std::uint8_t> pngData, double width, double height,
                         ClipSource source = {});

    // A clip fetched from the user's other devices, with the PNG bytes of an image clip.
    // Replaces every clip with its id or its content, sorts by date and trims. Reports only
    // trimmed clips and the change, never an upsert, so a fetched clip is not sent back.
    void applyRemote(ClipItem clip, std::optional<std::span<const std::uint8_t>> imageData);

    // A clip deleted on another device: removed with its image file; only onChange fires.
    void applyRemoteDelete(const Uuid& id);

    // A clip removed here: like applyRemoteDelete, but reported through onLocalDelete too.
    void deleteClip(const Uuid& id);

    // Deletes every clip and its image file; reports all of them, even when there were none.
    void clear();

    // Reads "history.json" again; an unreadable file leaves the list as it was. onChange fires
    // either way.
    void reload();

    // Whether the list holds changes that could not be written to "history.json" (a full
    // disk, say): they live in memory only until the next change, or retrySave, writes them.
    bool hasUnsavedChanges() const { return unsaved_; }
    // Writes the list once more when it has unsaved changes; no callback fires.
    void retrySave();

    // Where the clip's image file lies (whether or not it exists); nullopt when the clip names
    // no file, or names something that is not a plain file name inside the image folder.
    std::optional<std::filesystem::path> imageURL(const ClipItem& clip) const;

    // The bytes of the clip's image file; nullopt when it names none or it cannot be read.
    std::optional<std::vector<std::uint8_t>> imageData(const ClipItem& clip) const;

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits: an image clip's imageHash.
    // nullopt when the digest cannot be computed (the crypto library has no SHA-256 to offer).
    static std::optional<std::string> imageHash(std::span<const std::uint8_t> data);

private:
    HistoryStore(std::filesystem::path baseURL, Clock clock, std::filesystem::file_time_type startedAt);
    void sweepImageFolder(std::filesystem::file_time_type startedAt);

    enum class ImageFile { toWrite, written };
    void insertImage(const std::string& hash, std::span<const std::uint8_t> pngData, ImageFile file, double width,
                     double height, ClipSource source);
    std::optional<std::vector<ClipItem>> readHistoryFile();
    void didInsert(ClipItem clip);
    std::vector<ClipItem> trim();
    void deleteImageFiles(const std::vector<ClipItem>& clips);
    void deleteImageFile(const ClipItem& clip);
    void sortByDate();
    void save();
    bool saveWithoutRoom(std::string document);
    void notSaved(const std::string& line);
    void saved();
    // Whether a removal is reported through onLocalDelete: a local one is, a remote one not.
    enum class Removal { local, remote };
    void removeClip(const Uuid& id, Removal removal);

    void fireUpsert(const ClipItem& clip);
    void fireDelete(const std::vector<ClipItem>& clips);
    void fireChange();

    std::filesystem::path baseURL_;
    std::filesystem::path imagesDir_;
    std::filesystem::path fileURL_;
    Clock clock_;
    std::vector<ClipItem> items_;
    // The file on disk failed to load: it is set aside before anything is written in its place.
    bool setAsideBeforeSaving_ = false;
    // The last save failed: the list in memory is ahead of the file.
    bool unsaved_ = false;
};

}  // namespace ravix
