#include "ravix/cloud_sync.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "platform/files/private_files.h"
#include "platform/log.h"
#include "ravix/text.h"

namespace PrivateFiles = platform::files::PrivateFiles;

namespace ravix {

namespace cloud = platform::cloud;
using cloud::PendingDatabaseChange;
using cloud::PendingRecordZoneChange;
using cloud::Record;
using cloud::RecordID;

namespace {

constexpr std::string_view logCategory = "nimbra.sync";

std::optional<cloud::SyncEngineState::Serialization> readState(const std::filesystem::path& path)
{
    // A few kilobytes in use; a larger file is damaged.
    constexpr std::size_t maxStateFileSize = std::size_t{16} << 20;
    auto bytes = PrivateFiles::readBytes(path, maxStateFileSize);
    if (!bytes) {
        if (!PrivateFiles::isMissing(path))
            platform::log(logCategory, path.string() + " cannot be read; the sync starts afresh");
        return std::nullopt;
    }
    auto state = cloud::SyncEngineState::Serialization::decode(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!state)
        platform::log(logCategory, path.string() + " is damaged; the sync starts afresh");
    return state;
}

cloud::RecordZone historyZone()
{
    return cloud::RecordZone{CloudSync::zoneID()};
}

}  // namespace

struct CloudSync::StateFile {
    std::filesystem::path path;
    std::mutex mutex;
    std::uint64_t written = 0;

    // Any thread. Write errors leave the state in memory authoritative; the next write
    // replaces the file.
    void write(const std::string& text, std::uint64_t number)
    {
        const std::lock_guard lock(mutex);
        if (number <= written)
            return;
        written = number;
        if (auto saved = PrivateFiles::writeAtomically(path, text); !saved.ok())
            platform::log(logCategory, path.string() + " cannot be written: " + saved.error().message());
    }
};

const cloud::RecordZoneID& CloudSync::zoneID()
{
    static const cloud::RecordZoneID zone{"History", std::string(cloud::currentUserDefaultName)};
    return zone;
}

RecordID CloudSync::recordID(const Uuid& clipID)
{
    return RecordID{clipID.toString(), zoneID()};
}

CloudSync::CloudSync(HistoryStore& store, platform::Scheduler& scheduler, std::shared_ptr<cloud::Container> container)
    : store_(store),
      scheduler_(scheduler),
      stateURL_(store.baseURL() / "sync-state.json"),
      systemFieldsURL_(store.baseURL() / "sync-records.plist"),
      stateFile_(std::make_shared<StateFile>())
{
    stateFile_->path = stateURL_;
    // A missing or damaged cache means the server is taken to know nothing: every clip is
    // uploaded again. A missing or damaged state means a first run.
    systemFields_ = SystemFieldsFile::read(systemFieldsURL_);
    auto savedState = readState(stateURL_);
    const bool firstRun = !savedState;

    engine_ = std::make_unique<cloud::SyncEngine>(
        cloud::SyncEngine::Configuration{container->privateDatabase(), std::move(savedState), this});
    if (firstRun)
        engine_->state().add({PendingDatabaseChange::saveZone(historyZone())});

    store_.onLocalUpsert = [weak = guard_.watch(this)](const ClipItem& clip) {
        if (auto sync = weak.lock())
            sync->enqueueSaves({clip.id});
    };
    store_.onLocalDelete = [weak = guard_.watch(this)](const std::vector<ClipItem>& clips) {
        if (auto sync = weak.lock()) {
            std::vector<Uuid> ids;
            for (const ClipItem& clip : clips)
                ids.push_back(clip.id);
            sync->enqueueDeletes(ids);
        }
    };
    reconcile();
}

CloudSync::~CloudSync()
{
    // At quit the state is written before the sync goes, on this thread; a background write
    // still under way holds an older state and gives way.
    if (stateSave_)
        stateSave_->cancel();
    if (unsavedState_)
        stateFile_->write(unsavedState_->encode(), ++stateWrites_);
}

// --- the change queue and the record mapping ------------------------------------------------

void CloudSync::enqueueSaves(const std::vector<Uuid>& ids)
{
    std::vector<PendingRecordZoneChange> changes;
    for (const Uuid& id : ids)
        changes.push_back(PendingRecordZoneChange::saveRecord(recordID(id)));
    engine_->state().add(changes);
}

void CloudSync::enqueueDeletes(const std::vector<Uuid>& ids)
{
    std::vector<PendingRecordZoneChange> changes;
    for (const Uuid& id : ids)
        changes.push_back(PendingRecordZoneChange::deleteRecord(recordID(id)));
    engine_->state().add(changes);
}

std::optional<Record> CloudSync::record(const RecordID& recordID)
{
    const auto id = Uuid::fromString(recordID.recordName);
    const auto& items = store_.items();
    const auto clip =
        id ? std::find_if(items.begin(), items.end(), [&](const ClipItem& c) { return c.id == *id; }) : items.end();
    if (clip == items.end()) {
        engine_->state().remove({PendingRecordZoneChange::saveRecord(recordID)});
        return std::nullopt;
    }

    // On top of the system fields of the last exchange, so the server sees which version the
    // change rests on. Cached fields of another record (a damaged cache) would send this
    // clip under that record's name, so they count as unusable.
    std::optional<Record> record;
    if (auto cached = systemFields_.find(recordID.recordName); cached != systemFields_.end())
        record = Record::fromSystemFields(cached->second);
    if (!record || record->recordID() != recordID)
        record.emplace(std::string(recordType), recordID);
    ClipRecord::assignValues(*record, *clip, store_.imageURL(*clip));
    return record;
}

std::optional<ClipRecord::DecodedClip> CloudSync::decodeRecord(const Record& record) const
{
    return ClipRecord::decode(record);
}

void CloudSync::cacheSystemFields(const Record& record)
{
    systemFields_.insert_or_assign(record.recordID().recordName, record.encodeSystemFields());
}

std::set<std::string> CloudSync::knownRecordNames() const
{
    std::set<std::string> names;
    for (const auto& [name, fields] : systemFields_)
        names.insert(name);
    return names;
}

void CloudSync::reconcile()
{
    std::set<std::string> current;
    for (const ClipItem& clip : store_.items())
        current.insert(clip.id.toString());
    const std::set<std::string> known = knownRecordNames();

    // A clip moved to the top here after the server confirmed its record has a later date
    // than that confirmation: its save may have waited in a state that was never written.
    const auto changedSinceConfirmed = [this](const ClipItem& clip) {
        const auto cached = systemFields_.find(clip.id.toString());
        if (cached == systemFields_.end())
            return false;
        const auto confirmed = Record::fromSystemFields(cached->second);
        return confirmed && confirmed->modificationDate() && clip.date > confirmed->modificationDate()->seconds;
    };
    std::vector<Uuid> missing;
    for (const ClipItem& clip : store_.items())
        if (!known.contains(clip.id.toString()) || changedSinceConfirmed(clip))
            missing.push_back(clip.id);
    std::vector<Uuid> stale;
    for (const std::string& name : known)
        if (!current.contains(name))
            if (auto id = Uuid::fromString(name))
                stale.push_back(*id);

    if (!missing.empty())
        enqueueSaves(missing);
    if (!stale.empty())
        enqueueDeletes(stale);
}

// --- the sync cycle -------------------------------------------------------------------------

void CloudSync::start(double interval)
{
    if (timer_)
        timer_->invalidate();
    const auto weak = guard_.watch(this);
    timer_ = scheduler_.scheduleRepeating(interval, [weak, &scheduler = scheduler_] {
        scheduler.post([weak] {
            if (auto sync = weak.lock())
                sync->syncNow();
        });
    });
    scheduler_.post([weak] {
        if (auto sync = weak.lock())
            sync->syncNow();
    });
}

void CloudSync::syncNow()
{
    // The engine calls neither completion once it is gone, and it goes with this sync.
    engine_->fetchChanges({}, [this](platform::Result<void, cloud::Error> fetched) {
        // Whatever the cycle's outcome, the state it leaves is written once, now.
        if (!fetched.ok()) {
            saveState();
            syncFailed(fetched.error());
            return;
        }
        engine_->sendChanges({}, [this](platform::Result<void, cloud::Error> sent) {
            saveState();
            if (!sent.ok()) {
                syncFailed(sent.error());
                return;
            }
            lastError_.reset();
            refusal_.reset();
            if (auto callback = onStatusChange)
                callback();
        });
    });
}

void CloudSync::syncFailed(const cloud::Error& error)
{
    // A database that cannot be reached now may still refuse once it can.
    if (!error.isTransient())
        refusal_ = error.refusal;
    failed(error.localizedDescription);
}

void CloudSync::failed(const std::string& description)
{
    lastError_ = description;
    if (auto callback = onStatusChange)
        callback();
}

// --- what the engine drives -----------------------------------------------------------------

void CloudSync::handleEvent(const cloud::SyncEngineEvent& event, cloud::SyncEngine&)
{
    namespace Event = cloud::Event;
    if (const auto* update = std::get_if<Event::StateUpdate>(&event)) {
        stateChanged(update->stateSerialization);
    } else if (const auto* account = std::get_if<Event::AccountChange>(&event)) {
        // Whatever the cache says belongs to the account that left. The history stays.
        if (account->changeType == Event::AccountChange::ChangeType::signOut) {
            systemFields_.clear();
            writeSystemFields();
        }
    } else if (const auto* fetched = std::get_if<Event::FetchedRecordZoneChanges>(&event)) {
        for (const auto& modification : fetched->modifications)
            applyFetchedRecord(modification.record);
        for (const auto& deletion : fetched->deletions) {
            systemFields_.erase(deletion.recordID.recordName);
            if (auto id = Uuid::fromString(deletion.recordID.recordName))
                store_.applyRemoteDelete(*id);
        }
        writeSystemFields();
    } else if (const auto* sent = std::get_if<Event::SentRecordZoneChanges>(&event)) {
        for (const Record& saved : sent->savedRecords)
            cacheSystemFields(saved);
        for (const RecordID& deleted : sent->deletedRecordIDs)
            systemFields_.erase(deleted.recordName);
        for (const auto& failure : sent->failedRecordSaves)
            handleFailedSave(failure);
        writeSystemFields();
    }
}

std::optional<cloud::RecordZoneChangeBatch> CloudSync::nextRecordZoneChangeBatch(
    const cloud::SendChangesContext& context, cloud::SyncEngine& syncEngine)
{
    std::vector<PendingRecordZoneChange> changes;
    for (const auto& change : syncEngine.state().pendingRecordZoneChanges())
        if (context.options.scope.contains(change))
            changes.push_back(change);
    if (changes.empty())
        return std::nullopt;
    return cloud::RecordZoneChangeBatch(
        std::move(changes), [weak = guard_.watch(this)](const RecordID& id) -> std::optional<Record> {
            if (auto sync = weak.lock())
                return sync->record(id);
            return std::nullopt;
        });
}

void CloudSync::applyFetchedRecord(const Record& record)
{
    // Cached first: even a record that is not applied is known to be on the server.
    cacheSystemFields(record);
    auto decoded = decodeRecord(record);
    if (!decoded) {
        platform::log(logCategory, "fetched record " + record.recordID().recordName + " is not a clip; not applied");
        return;
    }
    const ClipItem& fetched = decoded->clip;
    // An image clip never arrives without its image.
    if (fetched.isImage() && !decoded->imageData) {
        platform::log(logCategory, "fetched record " + record.recordID().recordName + " has no readable image; not applied");
        return;
    }

    std::vector<ClipItem> duplicates;
    for (const ClipItem& local : store_.items()) {
        if (local.id == fetched.id)
            continue;
        const bool sameContent = fetched.isImage()
                                     ? fetched.imageHash && local.imageHash && *fetched.imageHash == *local.imageHash
                                     : !local.isImage() && text::canonicallyEqual(local.text, fetched.text);
        if (sameContent)
            duplicates.push_back(local);
    }

    std::optional<std::span<const std::uint8_t>> imageData;
    if (decoded->imageData)
        imageData = std::span<const std::uint8_t>(*decoded->imageData);
    if (duplicates.empty()) {
        store_.applyRemote(fetched, imageData);
        return;
    }
    if (duplicates.front().date > fetched.date) {
        enqueueDeletes({fetched.id});
        return;
    }
    store_.applyRemote(fetched, imageData);
    std::vector<Uuid> ids;
    for (const ClipItem& duplicate : duplicates)
        ids.push_back(duplicate.id);
    enqueueDeletes(ids);
}

void CloudSync::handleFailedSave(const cloud::Event::SentRecordZoneChanges::FailedRecordSave& failure)
{
    using cloud::ErrorCode;
    const RecordID& id = failure.record.recordID();
    switch (failure.error.code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy:
        // The engine keeps the save and tries again.
        return;
    case ErrorCode::unknownItem:
        // Gone from the server: the next send builds the record afresh.
        systemFields_.erase(id.recordName);
        engine_->state().add({PendingRecordZoneChange::saveRecord(id)});
        return;
    case ErrorCode::serverRecordChanged: {
        const auto& server = failure.error.serverRecord;
        if (!server)
            return;
        cacheSystemFields(*server);
        if (auto decoded = decodeRecord(*server)) {
            const auto& items = store_.items();
            auto local = std::find_if(items.begin(), items.end(),
                                      [&](const ClipItem& c) { return c.id == decoded->clip.id; });
            // A later local version goes again, now on top of the server's system fields.
            if (local != items.end() && local->date > decoded->clip.date) {
                enqueueSaves({local->id});
                return;
            }
        }
        applyFetchedRecord(*server);
        return;
    }
    case ErrorCode::zoneNotFound:
        engine_->state().add({PendingDatabaseChange::saveZone(historyZone())});
        engine_->state().add({PendingRecordZoneChange::saveRecord(id)});
        return;
    default:
        failed(failure.error.localizedDescription);
        return;
    }
}

// --- files ----------------------------------------------------------------------------------

// Write errors leave the cache and the state in memory authoritative; the next event writes
// the file again.
void CloudSync::writeSystemFields()
{
    if (auto written = SystemFieldsFile::write(systemFieldsURL_, systemFields_); !written.ok())
        platform::log(logCategory, systemFieldsURL_.string() + " cannot be written: " + written.error().message());
}

void CloudSync::stateChanged(cloud::SyncEngineState::Serialization serialization)
{
    unsavedState_ = std::move(serialization);
    if (stateSave_)
        stateSave_->cancel();
    stateSave_ = scheduler_.scheduleAfter(stateSaveQuietPeriod, [weak = guard_.watch(this)] {
        if (auto sync = weak.lock())
            sync->saveState();
    });
}

void CloudSync::saveState()
{
    if (stateSave_) {
        stateSave_->cancel();
        stateSave_.reset();
    }
    if (!unsavedState_)
        return;
    scheduler_.runInBackground([file = stateFile_, text = unsavedState_->encode(),
                                number = ++stateWrites_] { file->write(text, number); },
                               [] {});
    unsavedState_.reset();
}

}  // namespace ravix
