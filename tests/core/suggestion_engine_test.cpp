#include "ravix/suggestion_engine.h"

#include <gtest/gtest.h>

#include "core/support/clips.h"

using namespace ravix;

namespace {

constexpr std::string_view fullAddress = "〒100-0001 東京都千代田区千代田1-1 皇居ビル 3F";

using testsupport::texts;

ClipItem clip(std::string text, ClipKind kind, double date, std::optional<std::string> bundleID = std::nullopt)
{
    ClipItem c = testsupport::textClip(std::move(text), date, kind);
    c.sourceBundleID = std::move(bundleID);
    return c;
}

using Texts = std::vector<std::string>;

TEST(SuggestionEngine, EmptyHistoryOffersNothing)
{
    for (ClipKind kind : ClipKinds::all) {
        for (std::optional<AddressPart> part : {std::optional<AddressPart>(), std::optional(AddressPart::prefecture),
                                                std::optional(AddressPart::building)}) {
            EXPECT_TRUE(SuggestionEngine::suggestions({}, {kind, part}, "com.example.app", 3).empty());
        }
    }
}

TEST(SuggestionEngine, AddressFieldGetsTheStoredTextThenTheTextWithoutPostalCode)
{
    ClipItem address = clip(std::string(fullAddress), ClipKind::address, 100, "com.example.mail");
    address.sourceAppName = "Mail";
    address.deviceName = "desk";
    const std::vector<ClipItem> history = {address, clip("a@example.com", ClipKind::email, 200)};

    const auto result = SuggestionEngine::suggestions(history, {ClipKind::address, std::nullopt}, std::nullopt, 3);

    ASSERT_EQ(texts(result), (Texts{std::string(fullAddress), "東京都千代田区千代田1-1 皇居ビル 3F"}));
    EXPECT_EQ(result[0], address);
    // The derived clip keeps everything of its origin but id, text and kind.
    ClipItem expected = address;
    expected.id = result[1].id;
    expected.text = result[1].text;
    EXPECT_EQ(result[1], expected);
    EXPECT_NE(result[1].id, address.id);

    // A new id on every call.
    const auto again = SuggestionEngine::suggestions(history, {ClipKind::address, std::nullopt}, std::nullopt, 3);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[1].id, result[1].id);
}

TEST(SuggestionEngine, DerivedTextsThatAddNothingAreDropped)
{
    struct Case {
        const char* name;
        std::string text;
        Texts offered;
    } cases[] = {
        // Nothing for the parser to take away: the derived text equals the stored one.
        {"equal", "東京都千代田区千代田1-1", {"東京都千代田区千代田1-1"}},
        // Only a postal code: the text without it is empty.
        {"postal code only", "〒100-0001", {"〒100-0001"}},
        // Not an address to the parser at all.
        {"unparsable", "横浜市中区山下町1-2", {"横浜市中区山下町1-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ClipItem> history = {clip(c.text, ClipKind::address, 1)};
        EXPECT_EQ(texts(SuggestionEngine::suggestions(history, {ClipKind::address, std::nullopt}, std::nullopt, 3)),
                  c.offered);
    }
}

TEST(SuggestionEngine, StoredPostalCodeBeatsTheSameDerivedOne)
{
    // The address is newest and from the preferred application; had its derived postal code
    // survived, 100-0001 would come first.
    const std::vector<ClipItem> history = {
        clip(std::string(fullAddress), ClipKind::address, 300, "com.example.form"),
        clip("200-0002", ClipKind::postalCode, 200),
        clip("100-0001", ClipKind::postalCode, 100),
    };

    const auto result =
        SuggestionEngine::suggestions(history, {ClipKind::postalCode, std::nullopt}, "com.example.form", 3);

    EXPECT_EQ(texts(result), (Texts{"200-0002", "100-0001"}));
    EXPECT_EQ(result[1].id, history[2].id);
}

TEST(SuggestionEngine, StoredPostalCodeIsOfferedAsCopied)
{
    const std::vector<ClipItem> history = {
        clip("〒100-0001", ClipKind::postalCode, 200),
        clip(std::string(fullAddress), ClipKind::address, 100),
    };
    EXPECT_EQ(texts(SuggestionEngine::suggestions(history, {ClipKind::postalCode, std::nullopt}, std::nullopt, 3)),
              (Texts{"〒100-0001", "100-0001"}));
}

TEST(SuggestionEngine, PartFieldsGetOnlyParsedParts)
{
    const std::vector<ClipItem> history = {
        clip("東京都", ClipKind::address, 500),  // no city, street or building
        clip(std::string(fullAddress), ClipKind::address, 400),
        clip("神奈川県横浜市中区山下町1-2", ClipKind::address, 300),
        clip("100-0001", ClipKind::postalCode, 200),
        clip("千代田区", ClipKind::text, 100),
    };
    struct Case {
        FieldTarget target;
        Texts offered;
    } cases[] = {
        {{ClipKind::address, AddressPart::prefecture}, {"東京都", "神奈川県"}},
        {{ClipKind::address, AddressPart::city}, {"千代田区", "横浜市中区"}},
        {{ClipKind::address, AddressPart::street}, {"千代田1-1", "山下町1-2"}},
        {{ClipKind::address, AddressPart::building}, {"皇居ビル 3F"}},
        {{ClipKind::postalCode, AddressPart::city}, {"千代田区", "横浜市中区"}},
        // Parts belong to addresses only.
        {{ClipKind::text, AddressPart::city}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ClipKinds::rawValue(c.target.kind)) + " " +
                     std::string(AddressParts::rawValue(*c.target.addressPart)));
        const auto result = SuggestionEngine::suggestions(history, c.target, std::nullopt, 5);
        EXPECT_EQ(texts(result), c.offered);
        for (const ClipItem& r : result)
            EXPECT_EQ(r.kind, c.target.kind);
    }
}

TEST(SuggestionEngine, PreferredApplicationFirstThenNewestFirst)
{
    const std::vector<ClipItem> history = {
        clip("new@example.com", ClipKind::email, 400, "com.example.other"),
        clip("none@example.com", ClipKind::email, 300),
        clip("old@example.com", ClipKind::email, 100, "com.example.form"),
        clip("older@example.com", ClipKind::email, 50, "com.example.form"),
        clip("https://example.com", ClipKind::url, 500, "com.example.form"),
    };
    const FieldTarget email{ClipKind::email, std::nullopt};

    EXPECT_EQ(texts(SuggestionEngine::suggestions(history, email, "com.example.form", 3)),
              (Texts{"old@example.com", "older@example.com", "new@example.com"}));
    EXPECT_EQ(texts(SuggestionEngine::suggestions(history, email, std::nullopt, 10)),
              (Texts{"new@example.com", "none@example.com", "old@example.com", "older@example.com"}));
    // Identifiers compare exactly, without case folding.
    EXPECT_EQ(texts(SuggestionEngine::suggestions(history, email, "COM.EXAMPLE.FORM", 1)), (Texts{"new@example.com"}));
    EXPECT_TRUE(SuggestionEngine::suggestions(history, email, std::nullopt, 0).empty());
}

TEST(SuggestionEngine, EqualDatesKeepCandidateOrder)
{
    // History order is not date order here; the sort alone decides, and ties keep the order
    // same-kind clips first, then derived clips.
    const std::vector<ClipItem> history = {
        clip("東京都港区六本木6-10-1", ClipKind::address, 10),
        clip("b", ClipKind::text, 10),
        clip("A", ClipKind::text, 10),
        clip("a", ClipKind::text, 20),
    };
    EXPECT_EQ(texts(SuggestionEngine::suggestions(history, {ClipKind::text, std::nullopt}, std::nullopt, 5)),
              (Texts{"a", "b", "A"}));

    const std::vector<ClipItem> addresses = {
        clip("〒106-0032 東京都港区六本木6-10-1", ClipKind::address, 10),
        clip("〒100-0001 東京都千代田区", ClipKind::address, 10),
    };
    EXPECT_EQ(texts(SuggestionEngine::suggestions(addresses, {ClipKind::address, std::nullopt}, std::nullopt, 5)),
              (Texts{"〒106-0032 東京都港区六本木6-10-1", "〒100-0001 東京都千代田区", "東京都港区六本木6-10-1",
                     "東京都千代田区"}));
}

TEST(SuggestionEngine, DuplicatesAreCanonicallyEqualTexts)
{
    const std::vector<ClipItem> history = {
        clip("caf\u00e9", ClipKind::text, 30),
        clip("cafe\u0301", ClipKind::text, 20),
        clip(" caf\u00e9", ClipKind::text, 10),
    };
    const auto result = SuggestionEngine::suggestions(history, {ClipKind::text, std::nullopt}, std::nullopt, 5);
    EXPECT_EQ(texts(result), (Texts{"caf\u00e9", " caf\u00e9"}));
}

TEST(SuggestionEngine, Precedes)
{
    const ClipItem preferredOld = clip("p", ClipKind::text, 1, "com.example.form");
    const ClipItem otherNew = clip("o", ClipKind::text, 2, "com.example.other");
    const ClipItem noneNew = clip("n", ClipKind::text, 2);
    const ClipItem preferredNew = clip("q", ClipKind::text, 2, "com.example.form");

    EXPECT_TRUE(SuggestionEngine::precedes(preferredOld, otherNew, "com.example.form"));
    EXPECT_FALSE(SuggestionEngine::precedes(otherNew, preferredOld, "com.example.form"));
    EXPECT_TRUE(SuggestionEngine::precedes(preferredOld, noneNew, "com.example.form"));
    EXPECT_TRUE(SuggestionEngine::precedes(preferredNew, preferredOld, "com.example.form"));
    EXPECT_TRUE(SuggestionEngine::precedes(otherNew, preferredOld, std::nullopt));
    EXPECT_FALSE(SuggestionEngine::precedes(otherNew, noneNew, "com.example.form"));
    EXPECT_FALSE(SuggestionEngine::precedes(noneNew, otherNew, "com.example.form"));
}

}  // namespace
