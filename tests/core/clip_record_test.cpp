// A clip as a "Clip" record and back: which keys are set or cleared, when the image travels
// as an asset, and which records give no clip at all.

#include "ravix/clip_record.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "ravix/cloud_sync.h"

using namespace ravix;
using platform::cloud::Asset;
using platform::cloud::Date;
using platform::cloud::Record;
using platform::cloud::RecordValue;
using testsupport::writeFile;

namespace {

ClipItem fullTextClip()
{
    ClipItem clip;
    clip.id = Uuid::random();
    clip.text = "hello@example.com";
    clip.kind = ClipKind::email;
    clip.date = 800000000.25;
    clip.sourceAppName = "Mail";
    clip.sourceBundleID = "org.example.mail";
    clip.deviceName = "desk";
    clip.imageFile = "local-only.png";
    return clip;
}

Record newRecord(const ClipItem& clip)
{
    return Record("Clip", CloudSync::recordID(clip.id));
}

TEST(ClipRecord, TextClipSetsEveryKeyAndClearsAbsentOnes)
{
    const ClipItem clip = fullTextClip();
    Record record = newRecord(clip);
    ClipRecord::assignValues(record, clip, std::nullopt);

    EXPECT_EQ(record.recordID().recordName, clip.id.toString());
    EXPECT_EQ(record.stringValue("text"), "hello@example.com");
    EXPECT_EQ(record.stringValue("kind"), "email");
    EXPECT_EQ(record.dateValue("date"), Date{800000000.25});
    EXPECT_EQ(record.stringValue("sourceAppName"), "Mail");
    EXPECT_EQ(record.stringValue("sourceBundleID"), "org.example.mail");
    EXPECT_EQ(record.stringValue("deviceName"), "desk");
    // The absent hash is cleared on the server too; the local file name never travels.
    EXPECT_EQ(record.value("imageHash"), std::nullopt);
    const auto changed = record.changedKeys();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "imageHash"), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), "image"), changed.end());
    for (const auto& key : record.allKeys())
        EXPECT_NE(record.value(key), std::optional<RecordValue>(std::string("local-only.png")));

    // Rebuilt from system fields, a source the clip no longer has is cleared as well.
    ClipItem without = clip;
    without.sourceAppName.reset();
    auto rebuilt = Record::fromSystemFields(record.encodeSystemFields());
    ASSERT_TRUE(rebuilt);
    ClipRecord::assignValues(*rebuilt, without, std::nullopt);
    const auto rebuiltChanged = rebuilt->changedKeys();
    EXPECT_NE(std::find(rebuiltChanged.begin(), rebuiltChanged.end(), "sourceAppName"), rebuiltChanged.end());
    EXPECT_EQ(rebuilt->value("sourceAppName"), std::nullopt);
}

TEST(ClipRecord, ImageTravelsAsAssetOnlyWhenItsFileIsKnown)
{
    ClipItem image = fullTextClip();
    image.kind = ClipKind::image;
    image.text = "画像 2×3";
    image.imageHash = std::string(64, 'a');

    Record withFile = newRecord(image);
    ClipRecord::assignValues(withFile, image, std::filesystem::path("/data/images/aaaa.png"));
    EXPECT_EQ(withFile.assetValue("image"), Asset(std::filesystem::path("/data/images/aaaa.png")));
    EXPECT_EQ(withFile.stringValue("imageHash"), image.imageHash);

    Record withoutFile = newRecord(image);
    ClipRecord::assignValues(withoutFile, image, std::nullopt);
    EXPECT_EQ(withoutFile.value("image"), std::nullopt);
    EXPECT_EQ(withoutFile.stringValue("imageHash"), image.imageHash);

    // A text clip never carries an asset.
    Record text = newRecord(fullTextClip());
    ClipRecord::assignValues(text, fullTextClip(), std::filesystem::path("/data/images/aaaa.png"));
    EXPECT_EQ(text.value("image"), std::nullopt);
}

TEST(ClipRecord, DecodesWhatItEncodes)
{
    ClipItem clip = fullTextClip();
    Record record = newRecord(clip);
    ClipRecord::assignValues(record, clip, std::nullopt);
    auto decoded = ClipRecord::decode(record);
    ASSERT_TRUE(decoded);
    clip.imageFile.reset();
    EXPECT_EQ(decoded->clip, clip);
    EXPECT_EQ(decoded->imageData, std::nullopt);

    // Record names are read in either letter case.
    Record lower("Clip", {"6f9619ff-8b86-d011-b42d-00c04fc964ff", CloudSync::zoneID()});
    ClipRecord::assignValues(lower, clip, std::nullopt);
    ASSERT_TRUE(ClipRecord::decode(lower));
    EXPECT_EQ(ClipRecord::decode(lower)->clip.id.toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(ClipRecord, RecordsWithoutTheRequiredValuesGiveNoClip)
{
    const ClipItem clip = fullTextClip();
    struct Case {
        const char* what;
        std::function<void(Record&)> damage;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"no text", [](Record& r) { r.setValue("text", std::nullopt); }},
        {"text as a date", [](Record& r) { r.setValue("text", Date{1}); }},
        {"no kind", [](Record& r) { r.setValue("kind", std::nullopt); }},
        {"unknown kind", [](Record& r) { r.setValue("kind", std::string("video")); }},
        {"kind in another case", [](Record& r) { r.setValue("kind", std::string("Email")); }},
        {"no date", [](Record& r) { r.setValue("date", std::nullopt); }},
        {"date as a string", [](Record& r) { r.setValue("date", std::string("2026-01-01")); }},
        {"NaN date", [nan](Record& r) { r.setValue("date", Date{nan}); }},
        {"infinite date", [inf](Record& r) { r.setValue("date", Date{inf}); }},
        {"minus infinite date", [inf](Record& r) { r.setValue("date", Date{-inf}); }},
    };
    for (const auto& c : cases) {
        Record record = newRecord(clip);
        ClipRecord::assignValues(record, clip, std::nullopt);
        c.damage(record);
        EXPECT_EQ(ClipRecord::decode(record), std::nullopt) << c.what;
    }
    Record notUuid("Clip", {"not-a-uuid", CloudSync::zoneID()});
    ClipRecord::assignValues(notUuid, clip, std::nullopt);
    EXPECT_EQ(ClipRecord::decode(notUuid), std::nullopt);

    // Optional values of another type count as missing.
    Record odd = newRecord(clip);
    ClipRecord::assignValues(odd, clip, std::nullopt);
    odd.setValue("sourceAppName", Date{3});
    auto decoded = ClipRecord::decode(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->clip.sourceAppName, std::nullopt);
}

TEST(ClipRecord, ImageDataComesFromTheAssetFileWhenItCanBeRead)
{
    testsupport::TempFolder folder;
    writeFile(folder.path() / "copy.png", "\x89PNG-bytes");
    ClipItem image = fullTextClip();
    image.kind = ClipKind::image;

    struct Case {
        const char* what;
        std::optional<RecordValue> value;
        std::optional<std::vector<std::uint8_t>> expected;
    };
    const std::string png = "\x89PNG-bytes";
    const std::vector<Case> cases = {
        {"readable asset", Asset(folder.path() / "copy.png"), std::vector<std::uint8_t>(png.begin(), png.end())},
        {"no asset", std::nullopt, std::nullopt},
        {"asset without a file", Asset(), std::nullopt},
        {"missing file", Asset(folder.path() / "gone.png"), std::nullopt},
        {"a folder", Asset(folder.path()), std::nullopt},
        {"not an asset", std::string("copy.png"), std::nullopt},
    };
    for (const auto& c : cases) {
        Record record = newRecord(image);
        ClipRecord::assignValues(record, image, std::nullopt);
        record.setValue("image", c.value);
        auto decoded = ClipRecord::decode(record);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->imageData, c.expected) << c.what;
        EXPECT_EQ(decoded->clip.imageFile, std::nullopt) << c.what;
    }
}

}  // namespace
