#include "ravix/address_parser.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "municipality_table.h"
#include "platform/base/utf8.h"
#include "ravix/text.h"

namespace ravix {

namespace {

constexpr std::array<std::string_view, 4> partNames = {"prefecture", "city", "street", "building"};

// The patterns count code points; compiled once and shared read-only.
const text::Regex& postalCodePattern()
{
    static const text::Regex pattern("^〒?\\s*[0-9０-９]{3}\\s*[-－ー‐]?\\s*[0-9０-９]{4}");
    return pattern;
}

const std::array<text::Regex, 3>& cityPatterns()
{
    // Order matters: a district with its town first, then a designated city with its ward, then
    // any single unit. Lazy, so each takes the shortest prefix it can.
    static const std::array<text::Regex, 3> patterns = {
        text::Regex("^.{1,6}?郡.{1,6}?[町村]"),
        text::Regex("^.{1,6}?市.{1,5}?区"),
        text::Regex("^.{1,6}?[市区町村]"),
    };
    return patterns;
}

const text::Regex& buildingSeparator()
{
    // ASCII and ideographic spaces only: a tab inside a street stays in the street.
    static const text::Regex pattern("[ 　]+");
    return pattern;
}

constexpr std::array<std::string_view, 4> cityRunCharacters = {"市", "区", "町", "村"};

// The length in bytes of the city-run character that text starts with as a whole user-perceived
// character, if any. A 市 carrying a combining mark is another character and ends the run.
std::optional<std::size_t> leadingCityRunCharacter(std::string_view text)
{
    for (std::string_view c : cityRunCharacters) {
        if (!text.starts_with(c))
            continue;
        if (text.size() == c.size())
            return c.size();
        // Whether the next code point joins the cluster depends on that code point alone, and
        // none is longer than four bytes; a cut code point further on cannot change the answer.
        const std::string_view window = text.substr(0, std::min(text.size(), c.size() + 4));
        if (text::graphemePrefix(window, 1) == c)
            return c.size();
        return std::nullopt;
    }
    return std::nullopt;
}

// The code point that starts at byte at of valid UTF-8 text, with its length in bytes.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size())
        return {U'\uFFFD', 1};
    if (length == 1)
        return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return {c, length};
}

// Where the blanks that start at byte at end.
std::size_t skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size()) {
        const auto [c, length] = codePointAt(text, at);
        if (!text::isBlank(c))
            break;
        at += length;
    }
    return at;
}

// Where a municipality of two units may be written with blanks between them, as people copy
// addresses (横浜市 中区, 北佐久郡 軽井沢町): the byte offset after the designated city of a ward's
// name or after the district of a town's, or 0 for a name of one unit.
std::size_t unitBoundary(std::string_view name)
{
    constexpr std::string_view city = "市";
    constexpr std::string_view district = "郡";
    if (const std::size_t at = name.find(city); at != std::string_view::npos && name.ends_with("区"))
        return at + city.size() < name.size() ? at + city.size() : 0;
    if (const std::size_t at = name.find(district);
        at != std::string_view::npos && (name.ends_with("町") || name.ends_with("村")))
        return at + district.size() < name.size() ? at + district.size() : 0;
    return 0;
}

// The boundaries of every name of the table, computed once, in the table's order.
const std::vector<std::size_t>& unitBoundaries(std::size_t prefecture)
{
    static const std::array<std::vector<std::size_t>, 47> all = [] {
        std::array<std::vector<std::size_t>, 47> boundaries;
        for (std::size_t i = 0; i < boundaries.size(); ++i) {
            for (std::string_view name : MunicipalityTable::ofPrefecture(i))
                boundaries[i].push_back(unitBoundary(name));
        }
        return boundaries;
    }();
    return all[prefecture];
}

// The length in bytes of name at the start of text, as written there: whole, or with blanks
// between its two units.
std::optional<std::size_t> writtenName(std::string_view text, std::string_view name, std::size_t boundary)
{
    if (text.starts_with(name))
        return name.size();
    if (boundary == 0 || !text.starts_with(name.substr(0, boundary)))
        return std::nullopt;
    const std::size_t next = skipBlanks(text, boundary);
    if (next == boundary || !text.substr(next).starts_with(name.substr(boundary)))
        return std::nullopt;
    return next + (name.size() - boundary);
}

// The length in bytes of the longest municipality of the prefecture that text starts with as whole
// user-perceived characters, blanks between its units kept as written, if any.
std::optional<std::size_t> leadingMunicipality(std::string_view text, std::string_view prefecture)
{
    const auto found = std::find(AddressParser::prefectures.begin(), AddressParser::prefectures.end(), prefecture);
    if (found == AddressParser::prefectures.end())
        return std::nullopt;
    const auto index = static_cast<std::size_t>(found - AddressParser::prefectures.begin());
    const std::span<const std::string_view> names = MunicipalityTable::ofPrefecture(index);
    const std::vector<std::size_t>& boundaries = unitBoundaries(index);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::optional<std::size_t> length = writtenName(text, names[i], boundaries[i]);
        if (!length)
            continue;
        // As with the run characters: only the next code point can join the name's last character.
        const std::string_view written = text.substr(0, *length);
        const std::string_view window = text.substr(0, std::min(text.size(), *length + 4));
        if (text.size() == *length || text::graphemePrefix(window, text::graphemeCount(written)) == written)
            return *length;
    }
    return std::nullopt;
}

// The first prefecture of the table that text starts with, compared by user-perceived characters
// under canonical equivalence, with the number of characters it spans.
struct PrefectureHit {
    std::string_view name;
    std::size_t characters;
};

std::optional<PrefectureHit> leadingPrefecture(std::string_view text)
{
    constexpr std::size_t longestName = 4;  // 神奈川県, 和歌山県, 鹿児島県
    const std::vector<std::string> leading = text::graphemes(text::graphemePrefix(text, longestName));
    // The names are composed already: composing each prefix once lets a plain comparison decide.
    std::array<std::string, longestName + 1> prefixes;
    std::string joined;
    for (std::size_t n = 1; n <= leading.size(); ++n) {
        joined += leading[n - 1];
        prefixes[n] = text::canonicalKey(joined);
    }

    static const std::array<std::size_t, 47> nameLengths = [] {
        std::array<std::size_t, 47> lengths{};
        for (std::size_t i = 0; i < lengths.size(); ++i)
            lengths[i] = text::graphemeCount(AddressParser::prefectures[i]);
        return lengths;
    }();
    for (std::size_t i = 0; i < AddressParser::prefectures.size(); ++i) {
        const std::size_t characters = nameLengths[i];
        if (characters > leading.size())
            continue;
        if (prefixes[characters] == AddressParser::prefectures[i])
            return PrefectureHit{AddressParser::prefectures[i], characters};
    }
    return std::nullopt;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::optional<std::string> nonEmpty(std::string value)
{
    if (value.empty())
        return std::nullopt;
    return value;
}

bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

// The postal code in a matched text: seven ASCII digits after the width transform, or nothing.
std::optional<std::string> postalCodeFrom(std::string_view matched)
{
    const std::string narrow = text::fullwidthToHalfwidth(matched).value_or(std::string(matched));
    std::string digits;
    for (char c : narrow) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    if (digits.size() != 7)
        return std::nullopt;
    return digits.substr(0, 3) + "-" + digits.substr(3);
}

}  // namespace

namespace AddressParts {

std::string_view rawValue(AddressPart part)
{
    return partNames[static_cast<std::size_t>(part)];
}

std::optional<AddressPart> fromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < partNames.size(); ++i) {
        if (partNames[i] == raw)
            return static_cast<AddressPart>(i);
    }
    return std::nullopt;
}

}  // namespace AddressParts

const std::optional<std::string>& ParsedAddress::value(AddressPart part) const
{
    switch (part) {
    case AddressPart::prefecture:
        return prefecture;
    case AddressPart::city:
        return city;
    case AddressPart::street:
        return street;
    case AddressPart::building:
        return building;
    }
    return street;  // unreachable: every part is handled above
}

bool operator==(const ParsedAddress& a, const ParsedAddress& b)
{
    return canonicallyEqual(a.postalCode, b.postalCode) && canonicallyEqual(a.prefecture, b.prefecture) &&
           canonicallyEqual(a.city, b.city) && canonicallyEqual(a.street, b.street) &&
           canonicallyEqual(a.building, b.building) && text::canonicallyEqual(a.withoutPostal, b.withoutPostal);
}

namespace AddressParser {

// In the order of the national prefecture codes 01 to 47; the first hit wins.
const std::array<std::string_view, 47> prefectures = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県",   "山形県", "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県",   "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県",
    "鳥取県", "島根県", "岡山県", "広島県", "山口県",   "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県",   "鹿児島県", "沖縄県",
};

std::optional<std::string> extractCity(std::string& text, std::string_view prefecture)
{
    // Match offsets are taken on valid UTF-8; invalid bytes become U+FFFD only when a city is cut.
    const std::string a = platform::Utf8::repair(text);
    // A municipality we know by name is taken whole and alone: the written patterns would cut
    // 東村山市 to 東村 and take the 市 of 新宿区市谷柳町 into the city. A designated city keeps
    // its ward even with blanks between them (横浜市 中区), as the written patterns do.
    if (const std::optional<std::size_t> known = leadingMunicipality(a, prefecture)) {
        std::string city = a.substr(0, *known);
        text = a.substr(*known);
        return city;
    }
    std::optional<text::RegexMatch> match;
    for (const text::Regex& pattern : cityPatterns()) {
        match = pattern.search(a);
        if (match)
            break;
    }
    if (!match)
        return std::nullopt;

    // 四日市市: the pattern stops at the first 市, the run takes the second.
    std::size_t end = match->end;
    while (const std::optional<std::size_t> length = leadingCityRunCharacter(std::string_view(a).substr(end)))
        end += *length;

    std::string city = a.substr(0, end);
    text = a.substr(end);
    return city;
}

std::optional<ParsedAddress> parse(std::string_view input)
{
    // A line break between the parts reads as a space; a lone CR is left as it is.
    std::string s = replaceAll(platform::Utf8::repair(input), "\r\n", " ");
    s = text::trimBlanks(replaceAll(s, "\n", " "));

    std::optional<std::string> postalCode;
    std::string r;
    if (const std::optional<text::RegexMatch> match = postalCodePattern().search(s)) {
        postalCode = postalCodeFrom(std::string_view(s).substr(match->begin, match->end - match->begin));
        // The matched text goes even when its digits gave no postal code.
        r = text::trimBlanks(std::string_view(s).substr(match->end));
    } else {
        r = std::move(s);
    }

    const std::optional<PrefectureHit> prefecture = leadingPrefecture(r);
    if (!prefecture) {
        if (!postalCode)
            return std::nullopt;
        ParsedAddress result;
        result.postalCode = std::move(postalCode);
        result.withoutPostal = std::move(r);
        return result;
    }

    std::string a = text::trimBlanks(text::dropGraphemes(r, prefecture->characters));
    std::optional<std::string> city = extractCity(a, prefecture->name);
    a = text::trimBlanks(a);

    std::string street = a;
    std::string building;
    if (const std::optional<text::RegexMatch> gap = buildingSeparator().search(a)) {
        street = a.substr(0, gap->begin);
        building = text::trimBlanks(std::string_view(a).substr(gap->end));
    }

    ParsedAddress result;
    result.postalCode = std::move(postalCode);
    result.prefecture = std::string(prefecture->name);
    result.city = std::move(city);
    result.street = nonEmpty(std::move(street));
    result.building = nonEmpty(std::move(building));
    result.withoutPostal = std::move(r);
    return result;
}

}  // namespace AddressParser

}  // namespace ravix
