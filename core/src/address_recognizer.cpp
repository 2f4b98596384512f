#include "address_recognizer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace ravix::AddressRecognizer {

namespace {

// --- Japan ------------------------------------------------------------------------------------

constexpr auto prefectures = std::to_array<std::u32string_view>({
    U"北海道", U"青森県", U"岩手県", U"宮城県", U"秋田県", U"山形県", U"福島県", U"茨城県",
    U"栃木県", U"群馬県", U"埼玉県", U"千葉県", U"東京都", U"神奈川県", U"新潟県", U"富山県",
    U"石川県", U"福井県", U"山梨県", U"長野県", U"岐阜県", U"静岡県", U"愛知県", U"三重県",
    U"滋賀県", U"京都府", U"大阪府", U"兵庫県", U"奈良県", U"和歌山県", U"鳥取県", U"島根県",
    U"岡山県", U"広島県", U"山口県", U"徳島県", U"香川県", U"愛媛県", U"高知県", U"福岡県",
    U"佐賀県", U"長崎県", U"熊本県", U"大分県", U"宮崎県", U"鹿児島県", U"沖縄県",
});

constexpr std::u32string_view municipalSuffixes = U"市区町村郡";
// Characters that only say what kind of place a name is; a name of these alone (市区町村,
// 都道府県) is a form's label, not a place.
constexpr std::u32string_view placeKinds = U"市区町村郡都道府県";
// Hiragana that join the parts of a name (丸の内, 霞が関) rather than end a phrase.
constexpr std::u32string_view joiningKana = U"のが";
// The dashes people really type between numbers, of both widths, and の.
constexpr std::u32string_view blockConnectors = U"-‐‑–—―−－ｰーの";
constexpr auto blockUnits = std::to_array<std::u32string_view>({U"丁目", U"番地", U"番", U"号", U"条", U"線"});

constexpr std::size_t maxMunicipalityName = 8;
// Half-width katakana, as the width transform leaves them, spend two characters on a voiced sound.
constexpr std::size_t maxDistrictName = 24;
constexpr std::size_t maxBuildingToken = 30;

bool isNameChar(const TextScanner& s, std::size_t i)
{
    const char32_t c = s.at(i);
    return s.classes().isIdeograph(c) || s.classes().isKatakana(c);
}

// A joining kana counts as part of a name only between two name characters.
bool isJoiningKana(const TextScanner& s, std::size_t i, std::size_t nameStart)
{
    return i > nameStart && isOneOf(s.at(i), joiningKana) && isNameChar(s, i - 1) && isNameChar(s, i + 1);
}

struct Municipality {
    std::size_t end = 0;
    // Written wholly or partly in hiragana (さいたま市, 南あわじ市), and so as likely a phrase.
    bool kanaName = false;
};

// 横浜市, 中区, 西多摩郡, 奥多摩町, 町田市, さいたま市, 南あわじ市, あきる野市: a name and the
// suffix of its kind. The first suffix after at least one character of the name's own ends it; a
// name that begins in hiragana needs two of them before anything else, since a lone の or と before
// 町 is a particle (隣町の市長), not a place.
std::optional<Municipality> municipality(const TextScanner& s, std::size_t pos)
{
    const bool kanaStart = s.classes().isHiragana(s.at(pos));
    bool kanaName = kanaStart;
    bool hasOwnCharacter = false;
    for (std::size_t i = pos; i <= pos + maxMunicipalityName && i < s.size(); ++i) {
        const char32_t c = s.at(i);
        if (hasOwnCharacter && isOneOf(c, municipalSuffixes) && (!kanaStart || i - pos >= 2))
            return Municipality{i + 1, kanaName};
        const bool hiragana = s.classes().isHiragana(c);
        if (kanaStart && i - pos < 2) {
            if (!hiragana)
                return std::nullopt;
        } else if (hiragana && !isJoiningKana(s, i, pos) &&
                   (s.classes().isHiragana(s.before(i)) || s.classes().isHiragana(s.at(i + 1)))) {
            // A run of kana inside the name (新ひだか町); a lone one is a particle (明日は横浜市).
            kanaName = true;
        } else if (!isNameChar(s, i) && !isJoiningKana(s, i, pos)) {
            return std::nullopt;
        }
        if (!isOneOf(c, placeKinds))
            hasOwnCharacter = true;
    }
    return std::nullopt;
}

// Kyoto names a place by the street it is on and the way to go from a crossing: 河原町通三条上る
// (north of it), 下る (south), 東入 or 西入る (east or west). The る is the only kana.
bool isKyotoDirectionKana(const TextScanner& s, std::size_t i, std::size_t nameStart)
{
    if (s.at(i) != U'る' || i == nameStart || !isOneOf(s.at(i - 1), U"上下入"))
        return false;
    for (std::size_t j = nameStart; j < i; ++j) {
        if (s.at(j) == U'通')
            return true;
    }
    return false;
}

// 六本木, 丸の内, 道玄坂, 三丁目, 河原町通三条上る下丸屋町: the district after the
// municipalities. With loose set, hiragana may stand anywhere in it (みなとみらい, 大わし), which
// the caller allows only where block numbers follow.
Found district(const TextScanner& s, std::size_t pos, bool loose = false)
{
    std::size_t end = pos;
    while (end - pos < maxDistrictName &&
           (isNameChar(s, end) || isJoiningKana(s, end, pos) || isKyotoDirectionKana(s, end, pos) ||
            (loose && s.classes().isHiragana(s.at(end)))))
        ++end;
    if (end == pos)
        return std::nullopt;
    return end;
}

// Whether a loosely read district looks like a name rather than words and particles (市内で,
// には, からは): it does not end in a particle, and has a name character or a longer run of kana
// (大わし, みなとみらい).
bool isName(const TextScanner& s, std::size_t from, std::size_t to)
{
    if (isOneOf(s.at(to - 1), U"でにはがをへともやか"))
        return false;
    for (std::size_t i = from; i < to; ++i) {
        if (isNameChar(s, i))
            return true;
    }
    return to - from >= 4;
}

// 6-10-1, 3丁目4番5号, 1番地, 北1条西2丁目's 1条, 1の2.
Found blockNumber(const TextScanner& s, std::size_t pos)
{
    const std::size_t p = s.blanks(pos);
    auto n = s.number(p, 1, 5);
    if (!n)
        return std::nullopt;
    std::size_t end = n->end;
    for (;;) {
        if (isOneOf(s.at(end), blockConnectors) && s.isDigit(end + 1)) {
            auto next = s.number(end + 1, 1, 5);
            if (!next)
                return end;
            end = next->end;
            continue;
        }
        if (auto unit = s.oneOfLiterals(end, blockUnits)) {
            end = unit->end;
            if (auto next = s.number(end, 1, 5))
                end = next->end;
            continue;
        }
        return end;
    }
}

// 六本木ヒルズ森タワー 49F, 101号室, #301: up to three tokens after the block number. A token
// needs a Japanese name character, or must be a short room or floor code with a digit, so a
// sentence after the address (in either language) stays outside it.
Found building(const TextScanner& s, std::size_t pos)
{
    static constexpr std::u32string_view marks = U"-‐‑–—―−－#.&'・･()";
    Found end;
    std::size_t p = pos;
    for (int token = 0; token < 3; ++token) {
        const std::size_t start = token == 0 ? s.blanks(p) : s.blanks1(p).value_or(p);
        if (token > 0 && start == p)
            break;
        std::size_t q = start;
        bool japanese = false;
        bool digit = false;
        bool ascii = true;
        while (q - start < maxBuildingToken) {
            if (isNameChar(s, q) || (q > start && isJoiningKana(s, q, start))) {
                japanese = true;
                ascii = false;
            } else if (s.isDigit(q)) {
                digit = true;
            } else if (!s.isLetter(q) && !isOneOf(s.at(q), marks)) {
                break;
            }
            ++q;
        }
        const bool roomCode = ascii && digit && q - start <= 8;
        if (q == start || (!japanese && !roomCode) || s.isWordChar(q))
            break;
        end = q;
        p = q;
    }
    return end;
}

// 100-0001 or 1000001.
Found postalCode(const TextScanner& s, std::size_t pos)
{
    if (auto seven = s.number(pos, 7, 7))
        return seven->end;
    auto head = s.number(pos, 3, 3);
    if (!head || s.at(head->end) != U'-')
        return std::nullopt;
    if (auto tail = s.number(head->end + 1, 4, 4))
        return tail->end;
    return std::nullopt;
}

Found japaneseAddress(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    bool postalMark = false;
    if (s.at(p) == U'〒') {
        postalMark = true;
        p = s.blanks(p + 1);
    }
    if (auto code = postalCode(s, p)) {
        p = s.spaces(*code);
    } else if (postalMark || s.isDigit(p)) {
        return std::nullopt;
    }

    Found end;
    bool prefecture = false;
    std::size_t municipalities = 0;
    // Kana before 町 or 村 is as often a phrase (あの町この町, ちいさな村) as a name (さいたま市):
    // two municipalities make an address only when one of them is written in kanji.
    bool kanjiMunicipality = false;
    bool hasDistrict = false;
    bool numbers = false;
    auto take = [&](std::size_t to) {
        end = to;
        p = to;
    };
    if (auto found = s.oneOfLiterals(p, prefectures)) {
        prefecture = true;
        take(found->end);
    }
    while (municipalities < 4) {
        // People copy addresses with blanks between the units (神奈川県 横浜市 中区); they stay
        // inside the address only when another municipality follows them.
        const std::size_t at = prefecture || municipalities > 0 ? s.blanks(p) : p;
        auto found = municipality(s, at);
        if (!found)
            break;
        ++municipalities;
        kanjiMunicipality = kanjiMunicipality || !found->kanaName;
        take(found->end);
    }
    // A district written partly in hiragana, or set apart by a blank, is taken only where block
    // numbers follow it: otherwise it is as likely the rest of a sentence.
    // Only after a place does that matter, which also keeps plain kana text cheap to pass over.
    const bool afterPlace = municipalities > 0 || prefecture || postalMark;
    const std::size_t districtStart = s.blanks(p);
    auto loose = afterPlace ? district(s, districtStart, true) : std::nullopt;
    if (loose && blockNumber(s, *loose) && isName(s, districtStart, *loose)) {
        hasDistrict = true;
        take(*loose);
    } else if (auto found = district(s, p)) {
        hasDistrict = true;
        take(*found);
    }
    if (auto found = blockNumber(s, p)) {
        numbers = true;
        take(*found);
        end = longer(end, building(s, p));
    }

    const bool valid = (prefecture && municipalities >= 1) || (municipalities >= 2 && kanjiMunicipality) ||
                       (municipalities >= 1 && numbers) || (prefecture && hasDistrict && numbers) ||
                       (postalMark && (prefecture || municipalities >= 1 || (hasDistrict && numbers)));
    if (!valid)
        return std::nullopt;
    return end;
}

// --- United States ----------------------------------------------------------------------------

constexpr auto streetSuffixes = std::to_array<std::string_view>({
    "alley", "aly", "ave", "avenue", "blvd", "boulevard", "cir", "circle", "court", "cres", "crescent", "ct",
    "dr", "drive", "expressway", "expy", "freeway", "fwy", "highway", "hwy", "lane", "ln", "loop", "parkway",
    "pike", "pkwy", "pl", "place", "plaza", "plz", "rd", "road", "row", "sq", "square", "st", "street", "ter",
    "terrace", "trail", "trl", "walk", "way",
});
constexpr auto stateCodes = std::to_array<std::string_view>({
    "AK", "AL", "AR", "AS", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "GU", "HI",
    "IA", "ID", "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MP",
    "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA",
    "PR", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY",
});
static_assert(std::is_sorted(stateCodes.begin(), stateCodes.end()));
constexpr auto directions = std::to_array<std::string_view>(
    {"n", "s", "e", "w", "ne", "nw", "se", "sw", "north", "south", "east", "west"});
constexpr auto unitWords = std::to_array<std::string_view>(
    {"suite", "ste", "apt", "apartment", "unit", "floor", "fl", "room", "rm", "bldg", "building"});
constexpr auto countryNames = std::to_array<std::string_view>({"usa", "us", "u.s.a."});

// A capitalised word of a street or city name (Amphitheatre, 5th, St., O'Fallon, Winston-Salem).
Found capitalisedWord(const TextScanner& s, std::size_t pos)
{
    if (!s.isUpper(pos) && !s.isDigit(pos))
        return std::nullopt;
    std::size_t end = pos + 1;
    while (s.isLetter(end) || s.isDigit(end) || s.at(end) == U'\'' || s.at(end) == U'-' || s.at(end) == U'.')
        ++end;
    if (s.isWordChar(end))
        return std::nullopt;
    return end;
}

std::string lowerWord(const TextScanner& s, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char32_t c = s.at(i);
        if (c == U'.')
            continue;
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
        if (c > 0x7F)
            return {};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// ", " or a line break between the street and the city, or the city and the state.
Found lineSeparator(const TextScanner& s, std::size_t pos)
{
    std::size_t p = s.blanks(pos);
    if (s.at(p) == U',')
        return s.spaces(p + 1);
    if (s.at(p) == U'\n' || s.at(p) == U'\r')
        return s.spaces(p);
    return std::nullopt;
}

// CA 94043, CA 94043-1351, optionally followed by USA.
Found stateAndZip(const TextScanner& s, std::size_t pos)
{
    if (!s.isUpper(pos) || !s.isUpper(pos + 1) || s.isWordChar(pos + 2))
        return std::nullopt;
    const std::string code{static_cast<char>(s.at(pos)), static_cast<char>(s.at(pos + 1))};
    if (!std::binary_search(stateCodes.begin(), stateCodes.end(), code))
        return std::nullopt;
    Found end = pos + 2;
    if (auto blank = s.blanks1(*end)) {
        if (auto zip = s.number(*blank, 5, 5)) {
            end = zip->end;
            if (s.at(zip->end) == U'-') {
                if (auto plus4 = s.number(zip->end + 1, 4, 4))
                    end = plus4->end;
            }
        }
    }
    std::size_t q = *end;
    if (s.at(q) == U',')
        ++q;
    if (auto blank = s.blanks1(q); blank && s.isUpper(*blank)) {
        if (auto country = s.oneOfWords(*blank, countryNames))
            end = country->end;
    }
    return end;
}

// After the street suffix: a direction, a suite, then the city and the state.
Found streetTail(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    if (auto blank = s.blanks1(p); blank && s.isUpper(*blank)) {
        if (auto direction = s.oneOfWords(*blank, directions))
            p = s.at(direction->end) == U'.' ? direction->end + 1 : direction->end;
    }
    {
        std::size_t q = s.at(p) == U',' ? p + 1 : p;
        if (auto blank = s.blanks1(q)) {
            std::size_t u = *blank;
            bool unit = false;
            if (auto word = s.oneOfWords(u, unitWords)) {
                u = s.blanks(s.at(word->end) == U'.' ? word->end + 1 : word->end);
                unit = true;
            }
            if (s.at(u) == U'#') {
                u = s.blanks(u + 1);
                unit = true;
            }
            std::size_t v = u;
            while (s.isLetter(v) || s.isDigit(v) || s.at(v) == U'-')
                ++v;
            if (unit && v > u && !s.isWordChar(v))
                p = v;
        }
    }
    auto cityStart = lineSeparator(s, p);
    if (!cityStart)
        return std::nullopt;
    Found best;
    std::size_t c = *cityStart;
    for (int words = 0; words < 4; ++words) {
        auto word = capitalisedWord(s, c);
        if (!word || s.isDigit(c))
            break;
        std::size_t afterCity = *word;
        const std::size_t stateAt = s.at(afterCity) == U',' ? s.blanks(afterCity + 1) : s.blanks(afterCity);
        if (stateAt > afterCity)
            best = longer(best, stateAndZip(s, stateAt));
        auto blank = s.blanks1(afterCity);
        if (!blank)
            break;
        c = *blank;
    }
    return best;
}

// 1600 Amphitheatre Parkway, Mountain View, CA 94043.
Found usAddress(const TextScanner& s, std::size_t pos)
{
    auto house = s.number(pos, 1, 6);
    if (!house)
        return std::nullopt;
    auto blank = s.blanks1(house->end);
    if (!blank)
        return std::nullopt;
    Found best;
    std::size_t p = *blank;
    for (int words = 0; words < 6; ++words) {
        auto word = capitalisedWord(s, p);
        if (!word)
            break;
        const std::string lower = lowerWord(s, p, *word);
        if (words > 0 && std::find(streetSuffixes.begin(), streetSuffixes.end(), lower) != streetSuffixes.end())
            best = longer(best, streetTail(s, *word));
        auto next = s.blanks1(*word);
        if (!next)
            break;
        p = *next;
    }
    return best;
}

}  // namespace

std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos)
{
    const char32_t c = s.at(pos);
    if (s.isDigit(pos)) {
        // Not from inside a number, a version or a path.
        if (!s.atWordStart(pos) || isOneOf(s.before(pos), U".-/:,"))
            return std::nullopt;
        return longer(japaneseAddress(s, pos), usAddress(s, pos));
    }
    if (c == U'〒' || isNameChar(s, pos) || s.classes().isHiragana(c))
        return japaneseAddress(s, pos);
    return std::nullopt;
}

}  // namespace ravix::AddressRecognizer
