// How fetched records and deletions merge into the history: the same record always wins,
// of two clips with the same content the later one stays, and what cannot be applied is
// still remembered as known to the server.

#include "ravix/cloud_sync.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/support/clips.h"
#include "core/support/sync_device.h"
#include "support/temp_folder.h"

using namespace ravix;
using namespace testsupport;
using platform::cloud::Date;
using platform::cloud::Error;
using platform::cloud::ErrorCode;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::sim::SimScheduler;
namespace Event = platform::cloud::Event;

namespace {

using testsupport::Bytes;
using testsupport::textClip;

Record recordOf(const ClipItem& clip, std::optional<std::filesystem::path> image = std::nullopt)
{
    Record record(std::string(CloudSync::recordType), CloudSync::recordID(clip.id));
    ClipRecord::assignValues(record, clip, image);
    return record;
}

class CloudSyncMergeTest : public ::testing::Test {
protected:
    TempFolder cloud;
    TempFolder assets;
    SimScheduler scheduler;
    SyncDevice device{scheduler, cloud.path()};

    ClipItem copy(const std::string& text)
    {
        device.store().add(text);
        return device.store().items().at(0);
    }

    // An image clip of another device, with its PNG in a file of the asset folder.
    std::pair<ClipItem, Record> fetchedImage(const std::string& png, double date)
    {
        const Bytes bytes(png.begin(), png.end());
        ClipItem clip = textClip("画像 4×4", date);
        clip.kind = ClipKind::image;
        clip.imageHash = HistoryStore::imageHash(bytes);
        const auto file = assets.path() / (clip.id.toString() + ".png");
        writeFile(file, png);
        return {clip, recordOf(clip, file)};
    }

    std::vector<platform::cloud::PendingRecordZoneChange> pendingAfter(const Record& record)
    {
        const auto before = device.pending().size();
        device.sync().applyFetchedRecord(record);
        const auto all = device.pending();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
};

TEST_F(CloudSyncMergeTest, NewerLocalDuplicateWinsAndTheFetchedRecordIsDeleted)
{
    const ClipItem local = copy("same");
    const ClipItem fetched = textClip("same", local.date - 1);
    EXPECT_EQ(pendingAfter(recordOf(fetched)), std::vector{pendingDelete(fetched.id)});
    EXPECT_EQ(device.store().items(), std::vector{local});
    EXPECT_TRUE(device.sync().systemFields().contains(fetched.id.toString()));
}

TEST_F(CloudSyncMergeTest, FetchedClipWinsOnEqualDatesAndTheLocalRecordIsDeleted)
{
    const ClipItem local = copy("same");
    scheduler.advance(1);
    const ClipItem other = copy("other");
    const ClipItem fetched = textClip("same", local.date);
    EXPECT_EQ(pendingAfter(recordOf(fetched)), std::vector{pendingDelete(local.id)});
    EXPECT_EQ(device.store().items(), (std::vector{other, fetched}));
}

TEST_F(CloudSyncMergeTest, SameRecordReplacesTheLocalClipWhateverTheDates)
{
    ClipItem fetched = copy("before");
    fetched.text = "after";
    fetched.date -= 100;
    EXPECT_TRUE(pendingAfter(recordOf(fetched)).empty());
    EXPECT_EQ(device.store().items(), std::vector{fetched});
}

TEST_F(CloudSyncMergeTest, TextIsNeverADuplicateOfAnImage)
{
    const std::string png = "\x89PNG-local";
    device.store().addImage(Bytes(png.begin(), png.end()), 4, 4);
    const ClipItem image = device.store().items().at(0);
    const ClipItem fetched = textClip(image.text, image.date + 1);
    EXPECT_TRUE(pendingAfter(recordOf(fetched)).empty());
    EXPECT_EQ(device.store().items(), (std::vector{fetched, image}));
}

TEST_F(CloudSyncMergeTest, ImagesAreDuplicatesByTheirHash)
{
    const std::string png = "\x89PNG-shared";
    device.store().addImage(Bytes(png.begin(), png.end()), 4, 4);
    const ClipItem local = device.store().items().at(0);

    auto [older, olderRecord] = fetchedImage(png, local.date - 1);
    EXPECT_EQ(pendingAfter(olderRecord), std::vector{pendingDelete(older.id)});
    EXPECT_EQ(device.store().items(), std::vector{local});

    auto [newer, newerRecord] = fetchedImage(png, local.date + 1);
    EXPECT_EQ(pendingAfter(newerRecord), std::vector{pendingDelete(local.id)});
    ASSERT_EQ(device.store().items().size(), 1u);
    EXPECT_EQ(device.store().items()[0].id, newer.id);
    EXPECT_EQ(device.store().imageData(device.store().items()[0]), Bytes(png.begin(), png.end()));
}

TEST_F(CloudSyncMergeTest, RecordsThatCannotBeAppliedAreStillKnown)
{
    const ClipItem local = copy("kept");
    const std::string history = readFile(device.store().fileURL());

    // An image whose asset cannot be read, a date that is not a number, an unknown kind.
    auto [image, imageRecord] = fetchedImage("\x89PNG-gone", local.date + 1);
    std::filesystem::remove(*imageRecord.assetValue("image")->fileURL());
    Record nanDate = recordOf(textClip("nan", 0));
    nanDate.setValue("date", Date{std::numeric_limits<double>::quiet_NaN()});
    Record unknownKind = recordOf(textClip("video", local.date));
    unknownKind.setValue("kind", std::string("video"));

    for (const Record* record : {&imageRecord, &nanDate, &unknownKind}) {
        EXPECT_TRUE(pendingAfter(*record).empty());
        EXPECT_TRUE(device.sync().systemFields().contains(record->recordID().recordName));
    }
    EXPECT_EQ(device.store().items(), std::vector{local});
    EXPECT_EQ(readFile(device.store().fileURL()), history);
}

TEST_F(CloudSyncMergeTest, FetchedClipOlderThanAFullHistoryIsTrimmedAndItsRecordDeleted)
{
    for (int i = 0; i < 10; ++i) {
        copy("clip " + std::to_string(i));
        scheduler.advance(1);
    }
    const auto full = device.store().items();
    const ClipItem old = textClip("old", full.back().date - 1);
    EXPECT_EQ(pendingAfter(recordOf(old)), std::vector{pendingDelete(old.id)});
    EXPECT_EQ(device.store().items(), full);
}

TEST_F(CloudSyncMergeTest, FetchedDeletionsRemoveTheCacheEntryAndTheClip)
{
    const ClipItem local = copy("here");
    device.cycle();
    device.sync().cacheSystemFields(Record("Clip", RecordID{"odd name", CloudSync::zoneID()}));
    const Uuid unknown = Uuid::random();

    Event::FetchedRecordZoneChanges changes;
    changes.deletions = {{RecordID{"odd name", CloudSync::zoneID()}, "Clip"},
                         {CloudSync::recordID(unknown), "Clip"}};
    device.sync().handleEvent(changes, device.sync().engine());
    EXPECT_EQ(device.store().items(), std::vector{local});
    EXPECT_EQ(device.sync().knownRecordNames(), std::set<std::string>{local.id.toString()});
    EXPECT_EQ(SystemFieldsFile::read(device.sync().systemFieldsURL()), device.sync().systemFields());

    changes.deletions = {{CloudSync::recordID(local.id), "Clip"}};
    device.sync().handleEvent(changes, device.sync().engine());
    EXPECT_TRUE(device.store().items().empty());
    EXPECT_TRUE(SystemFieldsFile::read(device.sync().systemFieldsURL()).empty());
    EXPECT_TRUE(device.pending().empty());
}

TEST_F(CloudSyncMergeTest, SaveFailuresReactByTheirCode)
{
    const ClipItem local = copy("x");
    device.cycle();
    const auto cache = device.sync().systemFields();
    const Record sent = recordOf(local);
    int statusChanges = 0;
    device.sync().onStatusChange = [&] { ++statusChanges; };

    // A conflict without the server's record, and the transient codes: nothing at all.
    for (ErrorCode code : {ErrorCode::serverRecordChanged, ErrorCode::networkUnavailable, ErrorCode::networkFailure,
                           ErrorCode::serviceUnavailable, ErrorCode::requestRateLimited, ErrorCode::zoneBusy}) {
        device.sync().handleFailedSave({sent, Error(code)});
        EXPECT_TRUE(device.pending().empty()) << static_cast<int>(code);
        EXPECT_EQ(device.sync().systemFields(), cache);
    }
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(device.sync().lastError(), std::nullopt);

    // Every code outside the table reports its description, one call each, in order.
    const std::vector<Error> others = {Error(ErrorCode::internalError), Error(ErrorCode::assetFileNotFound),
                                       Error(static_cast<ErrorCode>(99), "Something new.")};
    for (const Error& error : others) {
        device.sync().handleFailedSave({sent, error});
        EXPECT_EQ(device.sync().lastError(), error.localizedDescription);
    }
    EXPECT_EQ(statusChanges, 3);
    EXPECT_TRUE(device.pending().empty());
}

}  // namespace
