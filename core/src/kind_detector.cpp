#include "ravix/kind_detector.h"

#include <string>

#include <unicode/uchar.h>

#include "platform/base/utf8.h"
#include "ravix/data_detector.h"
#include "ravix/text.h"

namespace ravix::KindDetector {

namespace {

constexpr std::size_t detectionLimit = 500;
constexpr std::size_t addressLimit = 149;

// The patterns, compiled once on first use and only searched afterwards. All are searched
// without regard to letter case.
struct Patterns {
    text::Regex email{"^[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}$", text::RegexOption::caseInsensitive};
    text::Regex url{"^https?://\\S+$", text::RegexOption::caseInsensitive};
    text::Regex postalCode{"^〒?\\s*\\d{3}-?\\d{4}$", text::RegexOption::caseInsensitive};
    text::Regex telephone{"^\\+?[\\d\\-() ]+$", text::RegexOption::caseInsensitive};
    text::Regex number{"^[\\d,]+(\\.\\d+)?$", text::RegexOption::caseInsensitive};
    text::Regex prefecture{"(東京都|北海道|京都府|大阪府|.{2,3}県)", text::RegexOption::caseInsensitive};
    text::Regex citySuffix{"(市|区|町|村|郡)", text::RegexOption::caseInsensitive};
    text::Regex streetNumber{"(\\d+丁目|\\d+-\\d+)", text::RegexOption::caseInsensitive};
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool isNumeric(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A telephone number has 10 to 15 digits after a leading +, or 10 or 11 after a leading 0
// (trunk prefix); other digit runs with hyphens are not taken for one.
bool hasTelephoneDigits(std::string_view t)
{
    std::size_t digits = 0;
    for (const std::string& character : text::graphemes(t)) {
        const std::u32string codePoints = platform::Utf8::decode(character);
        if (!codePoints.empty() && isNumeric(codePoints.front()))
            ++digits;
    }
    if (t.starts_with("+"))
        return digits >= 10 && digits <= 15;
    if (t.starts_with("0"))
        return digits == 10 || digits == 11;
    return false;
}

// The width transform, unless it is unavailable.
std::string halfwidth(std::string_view t)
{
    if (auto converted = text::fullwidthToHalfwidth(t))
        return std::move(*converted);
    return std::string(t);
}

// Whether t is sure to exceed the limit once transformed, judged from a bounded prefix so that
// a huge paste costs no more than a short one. The transform maps character by character, so the
// clusters of the transformed prefix, but for the last few at the cut, are clusters of the whole.
bool surelyOverLimit(std::string_view t)
{
    constexpr std::size_t prefixCodePoints = 4 * detectionLimit;
    constexpr std::size_t clustersAtTheCut = 8;
    std::size_t codePoints = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80)
            continue;
        if (codePoints++ == prefixCodePoints)
            return text::hasMoreGraphemesThan(halfwidth(t.substr(0, i)), detectionLimit + clustersAtTheCut);
    }
    return false;
}

// Only a find that covers the whole text decides the kind: a date followed by more words is text.
ClipKind dataDetectorKind(std::string_view t)
{
    const DataDetector* detector = DataDetector::shared();
    if (detector == nullptr)
        return ClipKind::text;
    const std::optional<DetectedData> found = detector->firstMatch(t);
    if (!found || found->utf16Location != 0 || found->utf16Length != text::utf16Length(t))
        return ClipKind::text;
    switch (found->type) {
    case DetectedDataType::link:
        return ClipKind::url;
    case DetectedDataType::date:
        return ClipKind::date;
    case DetectedDataType::address:
        return ClipKind::address;
    }
    return ClipKind::text;
}

}  // namespace

ClipKind detect(std::string_view text)
{
    std::string t = text::trimWhitespaceAndLineBreaks(text);
    if (surelyOverLimit(t))
        return ClipKind::text;
    t = halfwidth(t);
    if (t.empty() || text::hasMoreGraphemesThan(t, detectionLimit))
        return ClipKind::text;

    const Patterns& p = patterns();
    if (p.email.found(t))
        return ClipKind::email;
    if (p.url.found(t))
        return ClipKind::url;
    if (p.postalCode.found(t))
        return ClipKind::postalCode;
    if (p.telephone.found(t) && hasTelephoneDigits(t))
        return ClipKind::phone;
    if (p.number.found(t))
        return ClipKind::number;
    if (looksLikeAddress(t))
        return ClipKind::address;
    return dataDetectorKind(t);
}

bool looksLikeAddress(std::string_view normalized)
{
    if (text::hasMoreGraphemesThan(normalized, addressLimit))
        return false;
    // The width transform has already turned 。 into its half-width form ｡, so both end a
    // sentence here; otherwise an address followed by a sentence would still count.
    if (normalized.find("。") != std::string_view::npos || normalized.find("｡") != std::string_view::npos)
        return false;
    const Patterns& p = patterns();
    const bool prefecture = p.prefecture.found(normalized);
    const bool citySuffix = p.citySuffix.found(normalized);
    if (prefecture)
        return citySuffix;
    return citySuffix && p.streetNumber.found(normalized);
}

}  // namespace ravix::KindDetector
