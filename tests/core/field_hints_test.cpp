#include "ravix/field_hints.h"

#include <ostream>

#include <gtest/gtest.h>

#include "ravix/text.h"

namespace ravix {

void PrintTo(const FieldTarget& t, std::ostream* os)
{
    *os << ClipKinds::rawValue(t.kind);
    if (t.addressPart)
        *os << "/" << AddressParts::rawValue(*t.addressPart);
}

}  // namespace ravix

using namespace ravix;

namespace {

const std::optional<FieldTarget> none = std::nullopt;
const FieldTarget email{ClipKind::email, std::nullopt};
const FieldTarget postalCode{ClipKind::postalCode, std::nullopt};
const FieldTarget phone{ClipKind::phone, std::nullopt};
const FieldTarget url{ClipKind::url, std::nullopt};
const FieldTarget date{ClipKind::date, std::nullopt};
const FieldTarget address{ClipKind::address, std::nullopt};
const FieldTarget prefecture{ClipKind::address, AddressPart::prefecture};
const FieldTarget city{ClipKind::address, AddressPart::city};
const FieldTarget street{ClipKind::address, AddressPart::street};
const FieldTarget building{ClipKind::address, AddressPart::building};

struct Case {
    std::string hint;
    std::optional<FieldTarget> target;
};

void expectTargets(std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(FieldHints::classify(c.hint), c.target) << c.hint;
}

TEST(FieldHints, JapaneseFormLabels)
{
    expectTargets({
        {"メールアドレス", email},
        {"メールアドレス（確認用）", email},
        {"郵便番号", postalCode},
        {"〒", postalCode},
        {"電話番号", phone},
        {"携帯電話番号", phone},
        {"FAX番号", phone},
        {"携帯番号", phone},  // each keyword alone
        {"電話", phone},
        {"ホームページURL", url},
        {"ウェブサイト", url},
        {"リンク先", url},
        {"生年月日", date},
        {"誕生日", date},
        {"日付", date},
        {"ご住所", address},
        {"会社所在地", address},
        {"住所（都道府県から）", prefecture},
        {"都道府県", prefecture},
        {"市区町村", city},
        {"市町村", city},
        {"町名・番地", street},
        {"丁目", street},
        {"住所1", street},
        {"住所１", street},  // full-width digit one
        {"住所2", building},
        {"住所２", building},
        {"番地・建物名", building},  // building is checked before street
        {"マンション名・部屋番号", building},
        {"市区町村・番地", city},    // city comes before street
        {"お名前", none},
        {"フリガナ", none},
        {"会社名", none},
        {"検索", none},
    });
}

TEST(FieldHints, EnglishFormLabels)
{
    expectTargets({
        {"E-mail", email},
        {"Email address", email},
        {"Mailing address", email},  // mail comes before address
        {"Postal address", postalCode},
        {"ZIP code", postalCode},
        {"Postcode", postalCode},
        {"Telephone", phone},
        {"Mobile number", phone},
        {"Fax", phone},
        {"Tel", phone},
        {"Phone", phone},
        {"Mobile", phone},
        {"Hotel name", phone},  // hotel holds tel
        {"Website", url},
        {"Web site", url},
        {"Birthday", date},
        {"Birthdate", date},
        {"Date of birth", date},
        {"Last update", date},
        {"Candidate", date},
        {"Address", address},
        {"Street address", street},
        {"Address line 1", street},
        {"Address line 2", building},
        {"Apartment, suite, etc.", building},
        {"City", city},
        {"State", prefecture},
        {"State / Province", prefecture},
        {"Region", prefecture},
        {"Country / Region", prefecture},
        {"Bank statement", prefecture},  // statement holds state
        {"Name prefix", prefecture},     // prefix holds pref
        {"Full name", none},
        {"Password", none},
        {"Search", none},
        {"Country", none},
    });
}

TEST(FieldHints, HtmlAutocompleteTokens)
{
    expectTargets({
        {"email", email},
        {"postal-code", postalCode},
        {"tel", phone},
        {"tel-national", phone},
        {"url", url},
        {"bday", none},  // no keyword in it
        {"bday-day", none},
        {"street-address", street},
        {"address-line1", street},
        {"address-line2", building},
        {"address-level2", city},
        {"address-level1", address},  // in neither part row
        {"name", none},
        {"organization", none},
        {"cc-number", none},
    });
}

TEST(FieldHints, JoinedHintsTakeTheEarliestRow)
{
    // The focus watcher joins placeholder, title, identifiers and label into one hint.
    expectTargets({
        {"郵便番号 postal-code zip", postalCode},
        {"email phone", email},
        {"phone email", email},
        {"電話 date", phone},
        {"address-line2 street", building},
        {"住所 address1", street},
        {"住所 address", address},
    });
}

TEST(FieldHints, CaseWidthAndCanonicalEquivalence)
{
    expectTargets({
        {"URL", url},
        {"EMAIL", email},
        {"ADDRESS-LINE2", building},
        {"ＵＲＬ", none},                       // full-width letters are not folded
        {"建物名（\u30D2\u3099ル）", building},  // ビル with a separate voiced mark
        {"update\u0301", none},                 // the accent makes it "updaté", which holds no "date"
    });
}

TEST(FieldHints, EmptyHugeAndMalformedHints)
{
    expectTargets({
        {"", none},
        {"   ", none},
        {"\xFF\xFE", none},
        {"tel\xFF", phone},
        {std::string("\0zip", 4), postalCode},
        {std::string(1 << 20, 'x'), none},
        {std::string(1 << 20, 'x') + "住所２", building},
    });
}

TEST(FieldHints, KeywordsAreLowerCaseAndComposed)
{
    // classify searches the composed, lower-cased hint for them as they are.
    for (const auto& row : FieldHints::kindKeywords()) {
        for (std::string_view keyword : row.keywords) {
            EXPECT_EQ(text::lowercased(keyword), keyword);
            EXPECT_EQ(text::canonicalKey(keyword), keyword);
        }
    }
    for (const auto& row : FieldHints::addressPartKeywords()) {
        for (std::string_view keyword : row.keywords) {
            EXPECT_EQ(text::lowercased(keyword), keyword);
            EXPECT_EQ(text::canonicalKey(keyword), keyword);
        }
    }
}

}  // namespace
