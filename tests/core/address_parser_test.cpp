#include "ravix/address_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "platform/base/utf8.h"
#include "ravix/text.h"

namespace ravix {

// Readable failures: every field, absent ones as "-".
void PrintTo(const ParsedAddress& a, std::ostream* os)
{
    auto field = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
    *os << "{postal " << field(a.postalCode) << ", prefecture " << field(a.prefecture) << ", city "
        << field(a.city) << ", street " << field(a.street) << ", building " << field(a.building)
        << ", withoutPostal \"" << a.withoutPostal << "\"}";
}

}  // namespace ravix

using namespace ravix;

namespace {

constexpr std::nullopt_t none = std::nullopt;

struct Expected {
    std::optional<std::string> postalCode, prefecture, city, street, building;
    std::string withoutPostal;
};

ParsedAddress make(const Expected& e)
{
    return ParsedAddress{e.postalCode, e.prefecture, e.city, e.street, e.building, e.withoutPostal};
}

TEST(AddressParser, ParsesRealAddressesIntoTheirParts)
{
    struct Case {
        std::string text;
        Expected expected;
    } cases[] = {
        // Postal code, and only the first run of spaces separates the building.
        {"〒100-0001 東京都千代田区千代田1-1 皇居ビル 3F",
         {"100-0001", "東京都", "千代田区", "千代田1-1", "皇居ビル 3F", "東京都千代田区千代田1-1 皇居ビル 3F"}},
        {"1000001東京都千代田区千代田1-1", {"100-0001", "東京都", "千代田区", "千代田1-1", none, "東京都千代田区千代田1-1"}},
        // A district and its town or village.
        {"東京都西多摩郡瑞穂町石畑2008", {none, "東京都", "西多摩郡瑞穂町", "石畑2008", none, "東京都西多摩郡瑞穂町石畑2008"}},
        {"北海道余市郡余市町黒川町19-1", {none, "北海道", "余市郡余市町", "黒川町19-1", none, "北海道余市郡余市町黒川町19-1"}},
        {"〒389-0102 長野県北佐久郡軽井沢町軽井沢1323",
         {"389-0102", "長野県", "北佐久郡軽井沢町", "軽井沢1323", none, "長野県北佐久郡軽井沢町軽井沢1323"}},
        {"東京都西多摩郡檜原村467-1", {none, "東京都", "西多摩郡檜原村", "467-1", none, "東京都西多摩郡檜原村467-1"}},
        // Designated cities with their wards.
        {"神奈川県横浜市中区山下町1-2", {none, "神奈川県", "横浜市中区", "山下町1-2", none, "神奈川県横浜市中区山下町1-2"}},
        {"大阪府大阪市北区梅田3-1-1", {none, "大阪府", "大阪市北区", "梅田3-1-1", none, "大阪府大阪市北区梅田3-1-1"}},
        {"北海道札幌市中央区北1条西2丁目", {none, "北海道", "札幌市中央区", "北1条西2丁目", none, "北海道札幌市中央区北1条西2丁目"}},
        {"福岡県北九州市小倉北区城内1-1", {none, "福岡県", "北九州市小倉北区", "城内1-1", none, "福岡県北九州市小倉北区城内1-1"}},
        {"愛知県名古屋市中村区名駅1-1-4", {none, "愛知県", "名古屋市中村区", "名駅1-1-4", none, "愛知県名古屋市中村区名駅1-1-4"}},
        {"大阪府堺市堺区南瓦町3-1", {none, "大阪府", "堺市堺区", "南瓦町3-1", none, "大阪府堺市堺区南瓦町3-1"}},
        // A ward too far after the city: the city alone.
        {"東京都八王子市元本郷町3-24-1", {none, "東京都", "八王子市", "元本郷町3-24-1", none, "東京都八王子市元本郷町3-24-1"}},
        // A city name that starts with a run character, and runs of them after the pattern.
        {"東京都町田市森野2-2-22", {none, "東京都", "町田市", "森野2-2-22", none, "東京都町田市森野2-2-22"}},
        {"千葉県市川市八幡1-1-1", {none, "千葉県", "市川市", "八幡1-1-1", none, "千葉県市川市八幡1-1-1"}},
        {"三重県四日市市諏訪町1-5", {none, "三重県", "四日市市", "諏訪町1-5", none, "三重県四日市市諏訪町1-5"}},
        {"広島県廿日市市下平良1-11-1", {none, "広島県", "廿日市市", "下平良1-11-1", none, "広島県廿日市市下平良1-11-1"}},
        // A municipality known by name stops the run: 市場町 keeps its first character.
        {"徳島県阿波市市場町市場", {none, "徳島県", "阿波市", "市場町市場", none, "徳島県阿波市市場町市場"}},
        // An unknown name still takes the run, which does not look further.
        {"徳島県某市市場町市場", {none, "徳島県", "某市市", "場町市場", none, "徳島県某市市場町市場"}},
        {"東京都大島町元町1-1-14", {none, "東京都", "大島町", "元町1-1-14", none, "東京都大島町元町1-1-14"}},
        // Kyoto street names stay in the street.
        {"京都府京都市中京区寺町通御池上る上本能寺前町488",
         {none, "京都府", "京都市中京区", "寺町通御池上る上本能寺前町488", none,
          "京都府京都市中京区寺町通御池上る上本能寺前町488"}},
        {"〒600-8216 京都府京都市下京区烏丸通七条下る東塩小路町721-1 京都タワービル 3F",
         {"600-8216", "京都府", "京都市下京区", "烏丸通七条下る東塩小路町721-1", "京都タワービル 3F",
          "京都府京都市下京区烏丸通七条下る東塩小路町721-1 京都タワービル 3F"}},
        // 丁目, 番地 and 号.
        {"東京都新宿区西新宿2丁目8番1号", {none, "東京都", "新宿区", "西新宿2丁目8番1号", none, "東京都新宿区西新宿2丁目8番1号"}},
        {"長野県長野市大字南長野字幅下692番地2",
         {none, "長野県", "長野市", "大字南長野字幅下692番地2", none, "長野県長野市大字南長野字幅下692番地2"}},
        // Full-width digits throughout; only the postal code is narrowed.
        {"〒１０５－００１１　東京都港区芝公園４丁目２－８",
         {"105-0011", "東京都", "港区", "芝公園４丁目２－８", none, "東京都港区芝公園４丁目２－８"}},
        // Buildings with spaces inside; ideographic spaces separate too, tabs do not.
        {"〒150-0002 東京都渋谷区渋谷2-21-1 渋谷ヒカリエ 11F",
         {"150-0002", "東京都", "渋谷区", "渋谷2-21-1", "渋谷ヒカリエ 11F", "東京都渋谷区渋谷2-21-1 渋谷ヒカリエ 11F"}},
        {"東京都港区六本木6-10-1　六本木ヒルズ森タワー　49階",
         {none, "東京都", "港区", "六本木6-10-1", "六本木ヒルズ森タワー　49階", "東京都港区六本木6-10-1　六本木ヒルズ森タワー　49階"}},
        {" \t東京都港区赤坂9-7-1 \u3000 ミッドタウン・タワー  ",
         {none, "東京都", "港区", "赤坂9-7-1", "ミッドタウン・タワー", "東京都港区赤坂9-7-1 \u3000 ミッドタウン・タワー"}},
        {"東京都千代田区丸の内1-9-1\tグラントウキョウ",
         {none, "東京都", "千代田区", "丸の内1-9-1\tグラントウキョウ", none, "東京都千代田区丸の内1-9-1\tグラントウキョウ"}},
        // Spaces between prefecture, city and street are trimmed, not taken for a building.
        {"東京都 千代田区 千代田1-1 皇居ビル",
         {none, "東京都", "千代田区", "千代田1-1", "皇居ビル", "東京都 千代田区 千代田1-1 皇居ビル"}},
        // Line breaks between the parts read as spaces; a lone CR is kept as it is.
        {"東京都千代田区千代田1-1\n皇居ビル", {none, "東京都", "千代田区", "千代田1-1", "皇居ビル", "東京都千代田区千代田1-1 皇居ビル"}},
        {"〒100-0001\r\n東京都千代田区千代田1-1\r\n皇居ビル 3F\r\n",
         {"100-0001", "東京都", "千代田区", "千代田1-1", "皇居ビル 3F", "東京都千代田区千代田1-1 皇居ビル 3F"}},
        {"東京都\n千代田区\n千代田1-1", {none, "東京都", "千代田区", "千代田1-1", none, "東京都 千代田区 千代田1-1"}},
        {"東京都千代田区千代田1-1\r皇居ビル",
         {none, "東京都", "千代田区", "千代田1-1\r皇居ビル", none, "東京都千代田区千代田1-1\r皇居ビル"}},
        // No city among the first characters after the prefecture: all of it is street and building.
        {"東京都千代田1-1 皇居", {none, "東京都", none, "千代田1-1", "皇居", "東京都千代田1-1 皇居"}},
        // Fewer parts.
        {"東京都", {none, "東京都", none, none, none, "東京都"}},
        {"〒100-0001 東京都千代田区", {"100-0001", "東京都", "千代田区", none, none, "東京都千代田区"}},
        // The prefecture is found under canonical equivalence (都 as a compatibility ideograph).
        {"東京\uFA26港区芝公園", {none, "東京都", "港区", "芝公園", none, "東京\uFA26港区芝公園"}},
    };
    for (const Case& c : cases) {
        const std::optional<ParsedAddress> parsed = AddressParser::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, make(c.expected)) << c.text;
    }
}

TEST(AddressParser, PostalCodeAcceptsFourDashesFullWidthDigitsAndSpaces)
{
    const std::string rest = "東京都千代田区千代田1-1";
    const std::string codes[] = {
        "〒100-0001", "100-0001", "〒１００－０００１", "１００ー０００１", "100ー0001", "100‐0001",
        "100 0001",   "１００　０００１", "〒 100 - 0001", "1000001", "〒１０００００１",
    };
    for (const std::string& code : codes) {
        for (const char* gap : {"", " ", "\u3000"}) {
            const std::optional<ParsedAddress> parsed = AddressParser::parse(code + gap + rest);
            ASSERT_TRUE(parsed) << code;
            EXPECT_EQ(parsed->postalCode, "100-0001") << code;
            EXPECT_EQ(parsed->prefecture, "東京都") << code;
            EXPECT_EQ(parsed->withoutPostal, rest) << code;
        }
    }
}

TEST(AddressParser, PostalCodeWithoutPrefectureGivesThePostalCodeAlone)
{
    struct Case {
        std::string text, postalCode, withoutPostal;
    } cases[] = {
        {"〒100-0001", "100-0001", ""},
        {"１００－０００１", "100-0001", ""},
        {"〒231-0023 横浜市中区山下町1-2", "231-0023", "横浜市中区山下町1-2"},
        {"100-0001 Tokyo, Japan", "100-0001", "Tokyo, Japan"},
        // Ten digits: the first seven are the postal code, the rest is no prefecture.
        {"1234567890東京都千代田区", "123-4567", "890東京都千代田区"},
    };
    for (const Case& c : cases) {
        const std::optional<ParsedAddress> parsed = AddressParser::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, make({c.postalCode, none, none, none, none, c.withoutPostal})) << c.text;
    }
}

TEST(AddressParser, TextsWithoutPrefectureOrPostalCodeGiveNoResult)
{
    const std::string texts[] = {
        "",
        "  \t\u3000",
        "\r\n\n",
        "hello",
        "横浜市中区山下町1-2",
        "住所：東京都港区芝公園",
        "〒100−0001 東京都千代田区千代田1-1",  // the minus sign is not one of the dashes
        "100--0001 東京都",
        "12-3456 東京都",
        "〒",
        "東京",
        "東京都\u0301港区",  // the accent makes its last character another one
    };
    for (const std::string& text : texts)
        EXPECT_EQ(AddressParser::parse(text), std::nullopt) << text;
}

TEST(AddressParser, ExtractCityTriesThePatternsInOrderAndTakesTheRun)
{
    struct Case {
        std::string text;
        std::optional<std::string> city;
        std::string rest;
    } cases[] = {
        {"一二三四五六市七", "一二三四五六市", "七"},
        {"一二三四五六七市八", none, "一二三四五六七市八"},
        {"一郡一町x", "一郡一町", "x"},
        {"一二三四五六郡一二三四五六村x", "一二三四五六郡一二三四五六村", "x"},
        {"一二三四五六郡一二三四五六七村x", none, "一二三四五六郡一二三四五六七村x"},
        {"一市一二三四五区x", "一市一二三四五区", "x"},
        {"一市一二三四五六区x", "一市", "一二三四五六区x"},
        {"港区市町村 x", "港区市町村", " x"},  // rest is not trimmed here
        {"四日市市\u0301x", "四日市", "市\u0301x"},  // an accented 市 is not a run character
        {"四日市市\U000E0100x", "四日市", "市\U000E0100x"},  // nor one with a 4-byte variation selector
        {"一\r市", none, "一\r市"},                  // a dot does not cross a line terminator
        {"一\u2028市", none, "一\u2028市"},
        {"市", none, "市"},
        {"", none, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(AddressParser::extractCity(text), c.city) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }

    std::string invalid = "\xFF\xFE";
    EXPECT_EQ(AddressParser::extractCity(invalid), std::nullopt);
    EXPECT_EQ(invalid, "\xFF\xFE");  // untouched when there is no city
}

TEST(AddressParser, KnownMunicipalitiesAreTakenByTheirRealNames)
{
    struct Case {
        std::string text;
        std::optional<std::string> city, street;
    } cases[] = {
        // the written patterns cut these wrongly
        {"東京都東村山市本町1-2-3", "東村山市", "本町1-2-3"},
        {"東京都新宿区市谷柳町1-2", "新宿区", "市谷柳町1-2"},
        {"新潟県上越市頸城区西福島1-2", "上越市", "頸城区西福島1-2"},
        {"北海道夕張郡長沼町市街地1-2", "夕張郡長沼町", "市街地1-2"},
        {"三重県四日市市諏訪町1-5", "四日市市", "諏訪町1-5"},
        // a designated city with and without its ward, a district town with and without its district
        {"神奈川県横浜市中区山下町1-2", "横浜市中区", "山下町1-2"},
        {"神奈川県横浜市役所", "横浜市", "役所"},
        {"長野県北佐久郡軽井沢町軽井沢1323", "北佐久郡軽井沢町", "軽井沢1323"},
        {"長野県軽井沢町軽井沢1323", "軽井沢町", "軽井沢1323"},
        // only names of the parsed prefecture count: 東村山市 is Tokyo's, so the written rule decides
        {"埼玉県東村山市本町1-2", "東村", "山市本町1-2"},
        // blanks after the prefecture are trimmed first; a name needs whole characters
        {"東京都 東村山市 本町1", "東村山市", "本町1"},
        {"東京都東村山市\u0301本町1", "東村", "山市\u0301本町1"},
    };
    for (const Case& c : cases) {
        const std::optional<ParsedAddress> parsed = AddressParser::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->city, c.city) << c.text;
        EXPECT_EQ(parsed->street, c.street) << c.text;
    }
}

// People copy addresses with blanks between the units; a designated city keeps its ward across them,
// with the blanks as written, and so does a district its town.
TEST(AddressParser, SpacedUnitsStayInTheCityAsWritten)
{
    struct Case {
        std::string prefecture, city, ward, street, building;
    } cases[] = {
        {"北海道", "札幌市", "中央区", "北1条西2丁目", ""},
        {"宮城県", "仙台市", "青葉区", "国分町3-7-1", ""},
        {"埼玉県", "さいたま市", "浦和区", "高砂3-15-1", ""},
        {"神奈川県", "川崎市", "中原区", "小杉町3-600", "コスギタワー 1201"},
        {"神奈川県", "横浜市", "中区", "山下町1-2", ""},
        {"神奈川県", "相模原市", "南区", "相模大野5-31-1", ""},
        {"静岡県", "浜松市", "中央区", "元城町103-2", ""},
        {"愛知県", "名古屋市", "中村区", "名駅1-1-4", "JRセントラルタワーズ 15F"},
        {"京都府", "京都市", "下京区", "烏丸通七条下る東塩小路町721-1", ""},
        {"大阪府", "大阪市", "北区", "梅田3-1-1", ""},
        {"大阪府", "堺市", "堺区", "南瓦町3-1", ""},
        {"兵庫県", "神戸市", "中央区", "加納町6-5-1", ""},
        {"福岡県", "北九州市", "小倉北区", "城内1-1", ""},
        {"長野県", "北佐久郡", "軽井沢町", "軽井沢1323", ""},  // a district and its town
    };
    for (const Case& c : cases) {
        for (const std::string gap : {" ", "\u3000", "  ", " \u3000"}) {
            for (const std::string postal : {"", "〒123-4567 "}) {
                const std::string text = postal + c.prefecture + gap + c.city + gap + c.ward + gap + c.street +
                                         (c.building.empty() ? "" : gap + c.building);
                const std::optional<ParsedAddress> parsed = AddressParser::parse(text);
                ASSERT_TRUE(parsed) << text;
                EXPECT_EQ(parsed->city, c.city + gap + c.ward) << text;
                EXPECT_EQ(parsed->street, c.street) << text;
                EXPECT_EQ(parsed->building, c.building.empty() ? std::nullopt : std::optional(c.building)) << text;
            }
        }
    }

    // Only a real ward is taken across the blanks: 頸城区 is a part of 上越市, no ward of it, and a
    // designated city without a ward is the city alone.
    const std::pair<std::string, std::string> alone[] = {
        {"新潟県 上越市 頸城区西福島1-2", "上越市"},
        {"神奈川県 横浜市 山下町1-2", "横浜市"},
        {"神奈川県　横浜市役所", "横浜市"},
    };
    for (const auto& [text, city] : alone)
        EXPECT_EQ(AddressParser::parse(text)->city, city) << text;
}

// A postal row written with blanks between prefecture, municipality, its units and the town:
// "〒001-0000 北海道札幌市北区1-2-3" becomes "〒001-0000 北海道 札幌市 北区 1-2-3", with the
// municipality expected as written. Empty when the row does not begin with a prefecture.
struct SpacedRow {
    std::string text, city;
};
std::optional<SpacedRow> spacedRow(std::string_view copied, std::string_view city, std::string_view gap, bool postal)
{
    const std::size_t space = copied.find(' ');
    const std::string_view code = copied.substr(0, space);
    const std::string_view rest = copied.substr(space + 1);
    for (std::string_view prefecture : AddressParser::prefectures) {
        if (!rest.starts_with(prefecture) || !rest.substr(prefecture.size()).starts_with(city))
            continue;
        const std::string_view town = rest.substr(prefecture.size() + city.size());
        // a designated city and its ward, or a district and its town
        static const std::regex units("^(.+?市)(.+区)$|^(.+?郡)(.+[町村])$");
        std::match_results<std::string_view::const_iterator> m;
        std::string written(city);
        if (std::regex_match(city.begin(), city.end(), m, units))
            written = m[1].matched ? m[1].str() + std::string(gap) + m[2].str() : m[3].str() + std::string(gap) + m[4].str();
        std::string text = (postal ? std::string(code) + " " : "") + std::string(prefecture) + std::string(gap) +
                           written + std::string(gap) + std::string(town);
        return SpacedRow{std::move(text), std::move(written)};
    }
    return std::nullopt;
}

// Every row of the postal data, copied as an address (postal code, prefecture, municipality, town,
// block number), gives its municipality as the city, also when blanks of either width stand
// between the parts. The sample in the repository holds rows of every prefecture and rows that the
// written patterns alone get wrong; set NIMBRA_POSTAL_ROWS to the whole file that
// tools/municipalities/generate.js writes to read every row.
TEST(AddressParser, PostalDataRowsGiveTheirRealCity)
{
    const char* whole = std::getenv("NIMBRA_POSTAL_ROWS");
    std::ifstream rows(whole != nullptr ? std::string(whole) : std::string(NIMBRA_TEST_DATA_DIR) + "/postal_sample.tsv");
    ASSERT_TRUE(rows.is_open());
    std::size_t read = 0;
    std::size_t wrong = 0;
    auto expectCity = [&wrong](const std::string& text, const std::string& city) {
        const std::optional<ParsedAddress> parsed = AddressParser::parse(text);
        if (!parsed || parsed->city != city) {
            if (++wrong <= 20)
                ADD_FAILURE() << text << " gave city " << (parsed && parsed->city ? *parsed->city : "-");
        }
    };
    for (std::string line; std::getline(rows, line);) {
        const std::size_t tab = line.find('\t');
        if (line.starts_with("#") || tab == std::string::npos)
            continue;
        ++read;
        const std::string text = line.substr(0, tab);
        const std::string city = line.substr(tab + 1);
        expectCity(text, city);
        for (const auto& [gap, postal] : {std::pair{" ", true}, std::pair{"\u3000", true}, std::pair{" ", false}}) {
            const std::optional<SpacedRow> spaced = spacedRow(text, city, gap, postal);
            ASSERT_TRUE(spaced) << text;
            expectCity(spaced->text, spaced->city);
        }
    }
    EXPECT_GE(read, whole != nullptr ? 1u : 300u);
    EXPECT_EQ(wrong, 0u) << "of " << read << " rows, each in four ways";
}

TEST(AddressParser, PrefectureTableIsInCodeOrderAndTheFirstHitWins)
{
    ASSERT_EQ(AddressParser::prefectures.size(), 47u);
    EXPECT_EQ(AddressParser::prefectures.front(), "北海道");
    EXPECT_EQ(AddressParser::prefectures[12], "東京都");
    EXPECT_EQ(AddressParser::prefectures.back(), "沖縄県");
    for (std::string_view name : AddressParser::prefectures) {
        EXPECT_EQ(text::canonicalKey(name), name);  // compared as composed text
        const std::optional<ParsedAddress> parsed = AddressParser::parse(std::string(name) + "某市");
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->prefecture, name);
        EXPECT_EQ(parsed->city, "某市") << name;
    }
    // 京都府 is not mistaken for the tail of 東京都, nor 東京都 for 京都.
    EXPECT_EQ(AddressParser::parse("京都府京都市")->prefecture, "京都府");
}

TEST(AddressParsedValue, PartsMapToTheirFieldsAndRawStrings)
{
    const ParsedAddress parsed = make({"100-0001", "東京都", "千代田区", "千代田1-1", "皇居ビル", "x"});
    const std::pair<AddressPart, const char*> parts[] = {
        {AddressPart::prefecture, "prefecture"},
        {AddressPart::city, "city"},
        {AddressPart::street, "street"},
        {AddressPart::building, "building"},
    };
    const std::optional<std::string> values[] = {"東京都", "千代田区", "千代田1-1", "皇居ビル"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parsed.value(parts[i].first), values[i]);
        EXPECT_EQ(AddressParts::rawValue(parts[i].first), parts[i].second);
        EXPECT_EQ(AddressParts::fromRawValue(parts[i].second), parts[i].first);
    }
    EXPECT_EQ(AddressParts::fromRawValue("Street"), std::nullopt);
    EXPECT_EQ(AddressParts::fromRawValue("postalCode"), std::nullopt);
}

TEST(AddressParsedValue, EqualityIsCanonicalAndTellsAbsentFromPresent)
{
    const ParsedAddress composed = make({none, "東京都", "港区", "ガーデン1-1", none, "東京都港区ガーデン1-1"});
    const ParsedAddress decomposed =
        make({none, "東京都", "港区", "\u30AB\u3099ーデン1-1", none, "東京都港区\u30AB\u3099ーデン1-1"});
    EXPECT_EQ(composed, decomposed);

    ParsedAddress withBuilding = composed;
    withBuilding.building = "ビル";
    EXPECT_NE(composed, withBuilding);
    ParsedAddress otherText = composed;
    otherText.withoutPostal = "東京都港区";
    EXPECT_NE(composed, otherText);
}

// Results are valid UTF-8, present parts are never empty and a postal code always has its form.
void expectWellFormed(const std::optional<ParsedAddress>& parsed, const std::string& input)
{
    if (!parsed)
        return;
    static const text::Regex postalForm("^[0-9]{3}-[0-9]{4}$");
    if (parsed->postalCode) {
        EXPECT_TRUE(postalForm.found(*parsed->postalCode)) << input;
    }
    if (parsed->prefecture) {
        EXPECT_NE(std::find(AddressParser::prefectures.begin(), AddressParser::prefectures.end(), *parsed->prefecture),
                  AddressParser::prefectures.end());
    }
    for (const std::optional<std::string>* part :
         {&parsed->postalCode, &parsed->prefecture, &parsed->city, &parsed->street, &parsed->building}) {
        if (*part) {
            EXPECT_FALSE((*part)->empty()) << input;
            EXPECT_TRUE(platform::Utf8::isValid(**part)) << input;
        }
    }
    EXPECT_TRUE(platform::Utf8::isValid(parsed->withoutPostal)) << input;
}

TEST(AddressParserRobustness, HugeInputsParse)
{
    const std::string megabyte(1 << 20, 'a');
    std::string spaces;
    for (int i = 0; i < 200'000; ++i)
        spaces += "\u3000 ";
    const std::string carriageReturns(100'000, '\r');

    auto big = AddressParser::parse("東京都" + megabyte);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->city, std::nullopt);
    EXPECT_EQ(big->street, megabyte);

    auto spaced = AddressParser::parse("東京都港区芝公園4-2-8" + spaces + "東京タワー" + spaces);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->street, "芝公園4-2-8");
    EXPECT_EQ(spaced->building, "東京タワー");

    auto lateDigits = AddressParser::parse("〒" + carriageReturns + "1000001東京都港区");
    ASSERT_TRUE(lateDigits);
    EXPECT_EQ(lateDigits->postalCode, "100-0001");
    EXPECT_EQ(lateDigits->city, "港区");
    // Ten times that exhausts the regex engine's backtracking limit: no postal code is read, and
    // nothing breaks.
    expectWellFormed(AddressParser::parse("〒" + std::string(1 << 20, '\r') + "1000001東京都港区"), "CRs");

    auto digits = AddressParser::parse(std::string(1 << 20, '7'));
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->postalCode, "777-7777");

    std::string manyCities;
    for (int i = 0; i < 100'000; ++i)
        manyCities += "市";
    auto run = AddressParser::parse("東京都" + manyCities);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->city, manyCities);
    EXPECT_EQ(run->street, std::nullopt);
}

TEST(AddressParserRobustness, MalformedInputNeverBreaksIt)
{
    auto invalid = AddressParser::parse("〒100-0001 東京都\xFF港区芝公園\xC3 4-2-8 \xED\xA0\x80");
    ASSERT_TRUE(invalid);
    expectWellFormed(invalid, "invalid");
    EXPECT_EQ(invalid->city, "\uFFFD港区");

    using namespace std::string_literals;
    auto withNul = AddressParser::parse("東京都港区\0芝公園"s);
    ASSERT_TRUE(withNul);
    EXPECT_EQ(withNul->street, "\0芝公園"s);

    // Random texts from the pieces addresses are made of, plus bytes that are no text at all.
    const std::string pieces[] = {
        "〒", "1", "０", "-", "－", "ー", "‐", "−", " ", "\u3000", "\t", "\r", "\n", "\r\n", "東京都", "北海道",
        "神奈川県", "市", "区", "町", "村", "郡", "京", "\u0301", "\u3099", "\uFA26", "ビル", "\xFF", "\xE6\x9D",
        std::string(1, '\0'), "\U0001F1EF\U0001F1F5", "\u2028",
    };
    std::mt19937 random(20240401);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < 3000; ++i) {
        std::string input;
        for (int n = length(random); n > 0; --n)
            input += pieces[pick(random)];
        expectWellFormed(AddressParser::parse(input), input);
    }
}

}  // namespace
