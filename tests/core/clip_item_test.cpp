#include "ravix/clip_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ravix;
using nlohmann::json;

namespace {

ClipItem sampleClip()
{
    ClipItem clip;
    clip.id = *Uuid::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    clip.text = "hello";
    clip.kind = ClipKind::text;
    clip.date = 788918400.123456789;
    return clip;
}

TEST(ClipKind, TableRoundTrips)
{
    const std::pair<ClipKind, const char*> expected[] = {
        {ClipKind::email, "email"},   {ClipKind::url, "url"},   {ClipKind::phone, "phone"},
        {ClipKind::postalCode, "postalCode"}, {ClipKind::address, "address"}, {ClipKind::date, "date"},
        {ClipKind::number, "number"}, {ClipKind::text, "text"}, {ClipKind::image, "image"},
    };
    ASSERT_EQ(ClipKinds::all.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(ClipKinds::all[i], expected[i].first);
        EXPECT_EQ(ClipKinds::rawValue(expected[i].first), expected[i].second);
        EXPECT_EQ(ClipKinds::fromRawValue(expected[i].second), expected[i].first);
    }
    EXPECT_EQ(ClipKinds::fromRawValue("Email"), std::nullopt);
    EXPECT_EQ(ClipKinds::fromRawValue("postalcode"), std::nullopt);
    EXPECT_EQ(ClipKinds::displayName(ClipKind::url), "URL");
    EXPECT_EQ(ClipKinds::displayName(ClipKind::postalCode), "郵便番号");
    EXPECT_EQ(ClipKinds::symbolName(ClipKind::address), "mappin.and.ellipse");
}

TEST(ClipItem, ImageTextCutsTowardZero)
{
    EXPECT_EQ(ClipItem::imageText(1280, 720), "画像 1280×720");
    EXPECT_EQ(ClipItem::imageText(99.9, 0.5), "画像 99×0");
    EXPECT_EQ(ClipItem::imageText(1e19, -0.5), "画像 10000000000000000000×0");
}

const std::string familyOfFour = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes

std::string marks(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\u0301";
    return text;
}

TEST(ClipPreview, Cases)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string preview;
    } cases[] = {
        {"  東京都\r\n\r\n  港区 ", 48, "東京都 ⏎ 港区"},
        {"a\n \nb", 48, "a ⏎  ⏎ b"},
        {"a\rb", 48, "a\rb"},
        {"", 0, ""},
        {"\n\r\n\n", 3, ""},
        {"\t x \u3000", 48, "x"},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcde…"},
        {"a\nb", 3, "a ⏎…"},
        {"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8", 1, "\U0001F1EF\U0001F1F5…"},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301…"},
        {"e\u0301e\u0301", 2, "e\u0301e\u0301"},
        // A real character is never cut, however long its sequence (a family of four).
        {familyOfFour + familyOfFour + familyOfFour, 2, familyOfFour + familyOfFour + "…"},
        // One character of a letter and thousands of marks shows its first 64 bytes.
        {"a" + marks(3000), 60, "a" + marks(31) + "…"},
        // Only the start of a text is looked at: what lies beyond 64 KiB never shows.
        {std::string(70'000, ' ') + "x", 60, "…"},
    };
    for (const Case& c : cases) {
        ClipItem clip = sampleClip();
        clip.text = c.text;
        EXPECT_EQ(clip.preview(c.limit), c.preview) << c.text.substr(0, 100);
    }
}

TEST(ClipToolTip, TheWholeTextUnlessItIsTooLargeToDraw)
{
    ClipItem clip = sampleClip();
    clip.text = "two\r\nlines " + familyOfFour;
    EXPECT_EQ(clip.toolTip(), clip.text);
    clip.text = "a" + marks(3000) + "b";
    EXPECT_EQ(clip.toolTip(), "a" + marks(31) + "b…");
    clip.text = std::string(ClipItem::toolTipBytes + 10, 'x');
    EXPECT_EQ(clip.toolTip(), std::string(ClipItem::toolTipBytes, 'x') + "…");
}

TEST(ClipEquality, AllNineFieldsUnderCanonicalEquivalence)
{
    const ClipItem a = sampleClip();
    ClipItem b = a;
    EXPECT_EQ(a, b);
    b.text = "caf\u00E9";
    ClipItem c = a;
    c.text = "cafe\u0301";
    EXPECT_EQ(b, c);

    ClipItem withDevice = a;
    withDevice.deviceName = "Mac";
    EXPECT_NE(a, withDevice);
    ClipItem emptyDevice = a;
    emptyDevice.deviceName = "";
    EXPECT_NE(withDevice, emptyDevice);
    EXPECT_NE(a, emptyDevice);

    ClipItem laterDate = a;
    laterDate.date = std::nextafter(a.date, 1e12);
    EXPECT_NE(a, laterDate);
    ClipItem otherKind = a;
    otherKind.kind = ClipKind::url;
    EXPECT_NE(a, otherKind);
    ClipItem otherId = a;
    otherId.id = Uuid::random();
    EXPECT_NE(a, otherId);
}

TEST(ClipJson, WritesCompactUpperCaseAndOmitsAbsentOptionals)
{
    ClipItem clip = sampleClip();
    clip.sourceAppName = "Safari";
    const json written = ClipJson::toJson(clip);
    EXPECT_EQ(written["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(written["kind"], "text");
    EXPECT_EQ(written["date"].get<double>(), clip.date);
    EXPECT_EQ(written.size(), 5u);
    EXPECT_FALSE(written.contains("deviceName"));

    const std::string doc = ClipJson::encodeList({clip});
    EXPECT_EQ(doc.find('\n'), std::string::npos);
    EXPECT_EQ(doc.find(": "), std::string::npos);
    auto back = ClipJson::decodeList(doc);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0], clip);  // the date keeps every bit
}

TEST(ClipJson, ReadingRules)
{
    const json base = ClipJson::toJson(sampleClip());
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool reads;
    } cases[] = {
        {"as written", [](json&) {}, true},
        {"lower-case id", [](json& j) { j["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; }, true},
        {"id not a uuid", [](json& j) { j["id"] = "6F9619FF8B86D011B42D00C04FC964FF"; }, false},
        {"id a number", [](json& j) { j["id"] = 7; }, false},
        {"missing text", [](json& j) { j.erase("text"); }, false},
        {"kind capitalised", [](json& j) { j["kind"] = "Email"; }, false},
        {"kind lower-cased", [](json& j) { j["kind"] = "postalcode"; }, false},
        {"kind unknown", [](json& j) { j["kind"] = "video"; }, false},
        {"date a string", [](json& j) { j["date"] = "788918400"; }, false},
        {"date an integer", [](json& j) { j["date"] = 788918400; }, true},
        {"null optional", [](json& j) { j["deviceName"] = nullptr; }, true},
        {"optional a number", [](json& j) { j["sourceAppName"] = 3; }, false},
        {"unknown key", [](json& j) { j["colour"] = "red"; }, true},
    };
    for (const Case& c : cases) {
        json object = base;
        c.edit(object);
        EXPECT_EQ(ClipJson::fromJson(object).has_value(), c.reads) << c.name;
    }

    json nullDevice = base;
    nullDevice["deviceName"] = nullptr;
    auto clip = ClipJson::fromJson(nullDevice);
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->deviceName);
    EXPECT_FALSE(ClipJson::toJson(*clip).contains("deviceName"));

    json lower = base;
    lower["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    EXPECT_EQ(ClipJson::toJson(*ClipJson::fromJson(lower))["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(ClipJson, ADocumentFailsWhole)
{
    json good = ClipJson::toJson(sampleClip());
    json bad = good;
    bad.erase("kind");
    EXPECT_FALSE(ClipJson::decodeList(json::array({good, bad}).dump()));
    EXPECT_FALSE(ClipJson::decodeList("{}"));
    EXPECT_FALSE(ClipJson::decodeList("[{\"id\":"));
    EXPECT_FALSE(ClipJson::decodeList("[\"\xFF\"]"));
    EXPECT_TRUE(ClipJson::decodeList("[]"));
}

TEST(Uuid, TextForms)
{
    const Uuid a = Uuid::random();
    EXPECT_EQ(Uuid::fromString(a.toString()), a);
    EXPECT_NE(Uuid::random(), a);
    EXPECT_FALSE(Uuid::fromString("6F9619FF-8B86-D011-B42D-00C04FC964F"));
    EXPECT_FALSE(Uuid::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FG"));
    EXPECT_FALSE(Uuid::fromString("{6F9619FF-8B86-D011-B42D-00C04FC964F}"));
}

}  // namespace
