#include "link_recognizer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"
#include "ravix/text.h"
#include "top_level_domains.h"

namespace ravix::LinkRecognizer {

namespace {

// The country domains and the generic ones people write as a bare name (example.com). Any other
// top-level domain makes a link only with more to show for it: www, a port, a path, a query or a
// fragment (nimbra.photography/about), or an internationalized name (例え.みんな); lower-case
// words joined by dots are too often code (self.user.name, app.run).
constexpr auto bareDomains = std::to_array<std::string_view>({
    "ac", "ad", "ae", "aero", "af", "ag", "ai", "al", "am", "ao", "app", "aq", "ar", "as", "asia", "at",
    "au", "aw", "ax", "az", "ba", "bb", "bd", "be", "bf", "bg", "bh", "bi", "biz", "bj", "blog", "bm",
    "bn", "bo", "br", "bs", "bt", "bw", "by", "bz", "ca", "cat", "cc", "cd", "cf", "cg", "ch", "ci",
    "ck", "cl", "cloud", "cm", "cn", "co", "com", "coop", "cr", "cu", "cv", "cw", "cx", "cy", "cz", "de",
    "dev", "dj", "dk", "dm", "do", "dz", "ec", "edu", "ee", "eg", "er", "es", "et", "eu", "fi", "fj",
    "fk", "fm", "fo", "fr", "ga", "gd", "ge", "gf", "gg", "gh", "gi", "gl", "gm", "gn", "gov", "gp",
    "gq", "gr", "gs", "gt", "gu", "gw", "gy", "hk", "hm", "hn", "hr", "ht", "hu", "id", "ie", "il",
    "im", "in", "info", "int", "io", "iq", "ir", "is", "it", "je", "jm", "jo", "jobs", "jp", "ke", "kg",
    "kh", "ki", "km", "kn", "kp", "kr", "kw", "ky", "kyoto", "kz", "la", "lb", "lc", "li", "lk", "lr",
    "ls", "lt", "lu", "lv", "ly", "ma", "mc", "md", "me", "mg", "mh", "mil", "mk", "ml", "mm", "mn",
    "mo", "mobi", "mp", "mq", "mr", "ms", "mt", "mu", "museum", "mv", "mw", "mx", "my", "mz", "na", "nagoya",
    "nc", "ne", "net", "nf", "ng", "ni", "nl", "no", "np", "nr", "nu", "nz", "om", "online", "org", "osaka",
    "pa", "pe", "pf", "pg", "ph", "pk", "pl", "pm", "pn", "pr", "pro", "ps", "pt", "pw", "py", "qa",
    "re", "ro", "rs", "ru", "rw", "sa", "sb", "sc", "sd", "se", "sg", "sh", "shop", "si", "sk", "sl",
    "sm", "sn", "so", "sr", "ss", "st", "su", "sv", "sx", "sy", "sz", "tc", "td", "tech", "tel", "tf",
    "tg", "th", "tj", "tk", "tl", "tm", "tn", "to", "tokyo", "tr", "travel", "tt", "tv", "tw", "tz", "ua",
    "ug", "uk", "us", "uy", "uz", "va", "vc", "ve", "vg", "vi", "vn", "vu", "wf", "ws", "xyz", "ye",
    "yokohama", "yt", "za", "zm", "zw",
});
static_assert(std::is_sorted(bareDomains.begin(), bareDomains.end()));

// Domains that are also everyday file extensions or field names (setup.py, build.sh, readme.md,
// model.pt, user.id, obj.pk): a bare name.domain with one of these is taken for a link only with
// www, a port, a path, a query or a fragment, or a further label (example.co.in).
constexpr auto ambiguousDomains = std::to_array<std::string_view>({
    "ac", "ai", "am", "app", "as", "cc", "cl", "dev", "do", "gd", "gs", "id", "in", "la", "md", "mk",
    "ml", "mm", "mo", "pk", "pl", "pm", "pro", "ps", "pt", "py", "re", "rs", "sh", "so", "sv", "tf",
});
static_assert(std::is_sorted(ambiguousDomains.begin(), ambiguousDomains.end()));

// Schemes of a number that take no "//": the number follows the colon.
constexpr auto opaqueSchemes = std::to_array<std::string_view>({"sms", "tel"});

bool isAsciiAlnum(const TextScanner& s, std::size_t i)
{
    return s.isDigit(i) || s.isLetter(i);
}

std::string lowerAscii(const TextScanner& s, std::size_t from, std::size_t to)
{
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        char32_t c = s.at(i);
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// What a link may hold: no blanks or controls, none of the characters that delimit links in
// running text, and no Japanese punctuation or brackets (of either width).
bool isLinkChar(char32_t c)
{
    if (c <= 0x20 || c == 0x7F || c == 0xFFFD || text::isWhitespaceOrLineBreak(c))
        return false;
    static constexpr std::u32string_view excluded = U"<>\"`{}|\\^｢｣､｡「」『』【】、。（）〈〉《》";
    return excluded.find(c) == std::u32string_view::npos;
}

// The end of a link's path, query or fragment that starts at pos. Punctuation at the very end
// belongs to the sentence (see example.com/a.), and so does a closing bracket without its opener.
std::size_t bodyEnd(const TextScanner& s, std::size_t pos)
{
    std::size_t end = pos;
    long parentheses = 0;  // opened less closed
    long brackets = 0;
    while (end < s.size() && isLinkChar(s.at(end))) {
        const char32_t c = s.at(end++);
        parentheses += c == U'(' ? 1 : c == U')' ? -1 : 0;
        brackets += c == U'[' ? 1 : c == U']' ? -1 : 0;
    }
    static constexpr std::u32string_view trailing = U".,;:!?'*";
    while (end > pos) {
        const char32_t last = s.at(end - 1);
        if (trailing.find(last) != std::u32string_view::npos) {
            --end;
        } else if (last == U')' && parentheses < 0) {
            ++parentheses;
            --end;
        } else if (last == U']' && brackets < 0) {
            ++brackets;
            --end;
        } else {
            break;
        }
    }
    return end;
}

// A character of an internationalized host name: a letter or digit beyond ASCII (münchen, 日本語).
bool isInternationalChar(const TextScanner& s, std::size_t i)
{
    const char32_t c = s.at(i);
    if (c < 0x80)
        return false;
    const TextScanner::Classes& classes = s.classes();
    return classes.isIdeograph(c) || classes.isHiragana(c) || classes.isKatakana(c) || classes.isWordChar(c);
}

bool isJapanese(const TextScanner& s, std::size_t i)
{
    const char32_t c = s.at(i);
    return s.classes().isIdeograph(c) || s.classes().isHiragana(c) || s.classes().isKatakana(c);
}

bool isLabelChar(const TextScanner& s, std::size_t i)
{
    return isAsciiAlnum(s, i) || isInternationalChar(s, i);
}

struct Host {
    std::size_t end = 0;
    std::size_t labels = 0;
    bool international = false;  // a label beyond ASCII, or in punycode
    std::string firstLabel;  // lower case, when it has three letters
    std::string lastLabel;   // lower case, UTF-8
};

// A label's text in lower case: ASCII letters folded here, others by the Unicode rules.
std::string lowerLabel(const TextScanner& s, std::size_t from, std::size_t to, bool ascii)
{
    if (ascii)
        return lowerAscii(s, from, to);
    std::string utf8;
    for (std::size_t i = from; i < to; ++i)
        platform::Utf8::append(utf8, s.at(i));
    return text::lowercased(utf8);
}

// Dot-separated labels of letters, digits and inner hyphens. A label in Japanese script is
// Japanese throughout (日本語.jp): where it runs on from ASCII, as in 詳細はexample.jp, the link
// starts at the ASCII.
std::optional<Host> host(const TextScanner& s, std::size_t pos)
{
    Host h;
    std::size_t p = pos;
    std::size_t firstEnd = pos;
    bool lastAscii = true;
    for (;;) {
        if (!isLabelChar(s, p))
            return std::nullopt;
        std::size_t q = p;
        bool ascii = true;
        bool asciiAlnum = false;
        bool japanese = false;
        while ((isLabelChar(s, q) || s.at(q) == U'-') && q - p <= 63) {
            ascii = ascii && s.at(q) < 0x80;
            asciiAlnum = asciiAlnum || isAsciiAlnum(s, q);
            japanese = japanese || isJapanese(s, q);
            ++q;
        }
        if (s.at(q - 1) == U'-' || q - p > 63 || (japanese && asciiAlnum))
            return std::nullopt;
        ++h.labels;
        h.international = h.international || !ascii || (q - p > 4 && lowerAscii(s, p, p + 4) == "xn--");
        if (h.labels == 1)
            firstEnd = q;
        h.end = q;
        if (s.at(q) == U'.' && isLabelChar(s, q + 1)) {
            p = q + 1;
            continue;
        }
        lastAscii = ascii;
        break;
    }
    if (h.labels < 2 || h.end - pos > 253)
        return std::nullopt;
    // Only an ASCII first label can be www.
    if (firstEnd - pos == 3)
        h.firstLabel = lowerAscii(s, pos, firstEnd);
    h.lastLabel = lowerLabel(s, p, h.end, lastAscii);
    return h;
}

bool isAlphabetic(std::string_view label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// mailto:name@example.jp, with an optional ?subject=… query.
Found mailAddress(const TextScanner& s, std::size_t pos)
{
    static constexpr std::u32string_view localChars = U"._%+-";
    std::size_t p = pos;
    while (isAsciiAlnum(s, p) || localChars.find(s.at(p)) != std::u32string_view::npos)
        ++p;
    if (p == pos || s.at(p) != U'@')
        return std::nullopt;
    auto domain = host(s, p + 1);
    if (!domain || domain->lastLabel.size() < 2 || !isAlphabetic(domain->lastLabel))
        return std::nullopt;
    if (s.at(domain->end) == U'?')
        return bodyEnd(s, domain->end);
    return domain->end;
}

// tel:+81-3-1234-5678, sms:09012345678.
Found phoneNumber(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    if (s.at(p) == U'+')
        ++p;
    std::size_t digits = 0;
    while (s.isDigit(p) || s.at(p) == U'-' || s.at(p) == U'.' || s.at(p) == U'(' || s.at(p) == U')') {
        digits += s.isDigit(p) ? 1 : 0;
        ++p;
    }
    while (p > pos && !s.isDigit(p - 1) && s.at(p - 1) != U')')
        --p;
    if (digits < 3 || s.isWordChar(p))
        return std::nullopt;
    return p;
}

Found schemeLink(const TextScanner& s, std::size_t pos)
{
    if (!s.isLetter(pos))
        return std::nullopt;
    std::size_t q = pos + 1;
    while ((isAsciiAlnum(s, q) || s.at(q) == U'+' || s.at(q) == U'-' || s.at(q) == U'.') && q - pos < 32)
        ++q;
    if (s.at(q) != U':')
        return std::nullopt;
    if (s.at(q + 1) == U'/' && s.at(q + 2) == U'/') {
        const std::size_t end = bodyEnd(s, q + 3);
        if (end == q + 3)
            return std::nullopt;
        return end;
    }
    const std::string scheme = lowerAscii(s, pos, q);
    if (scheme == "mailto")
        return mailAddress(s, q + 1);
    // A link copied from a page writes tel: in lower case; "TEL:" or "Tel:" in front of a number
    // is the label of a business card or a company page, and the number is no link.
    if (std::find(opaqueSchemes.begin(), opaqueSchemes.end(), scheme) != opaqueSchemes.end() && !s.isUpper(pos))
        return phoneNumber(s, q + 1);
    return std::nullopt;
}

// 192.168.0.1:8080 or 10.0.0.1/admin: a dotted address alone is as often a version or a number.
Found ipv4Link(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (s.at(p) != U'.')
                return std::nullopt;
            ++p;
        }
        auto n = s.number(p, 1, 3);
        if (!n || n->value > 255)
            return std::nullopt;
        p = n->end;
    }
    if (s.at(p) == U'.' && s.isDigit(p + 1))
        return std::nullopt;
    std::size_t end = p;
    if (s.at(p) == U':') {
        auto port = s.number(p + 1, 1, 5);
        if (!port || port->value < 1 || port->value > 65535)
            return std::nullopt;
        end = port->end;
    }
    if (s.at(end) == U'/')
        end = std::max(end, bodyEnd(s, end));
    if (end == p || s.isWordChar(end))
        return std::nullopt;
    return end;
}

Found hostLink(const TextScanner& s, std::size_t pos)
{
    auto h = host(s, pos);
    if (!h)
        return std::nullopt;
    const bool www = h->firstLabel == "www";
    const bool asciiTop = isAlphabetic(h->lastLabel);
    if (!asciiTop && !h->international)
        return std::nullopt;
    if (www ? (h->labels < 3 || h->lastLabel.size() < 2) : !TopLevelDomains::contains(h->lastLabel))
        return std::nullopt;
    // The domain of an e-mail address, or a name that runs on (example.com_old, example.comé).
    const char32_t next = s.at(h->end);
    if (next == U'@' || next == U'_' || s.isWordChar(h->end))
        return std::nullopt;

    std::size_t end = h->end;
    if (next == U':') {
        if (auto port = s.number(end + 1, 1, 5); port && port->value >= 1 && port->value <= 65535)
            end = port->end;
    }
    if (s.at(end) == U'/' || s.at(end) == U'?' || s.at(end) == U'#')
        end = std::max(end, bodyEnd(s, end));
    if (end == h->end && !www && !h->international) {
        if (!std::binary_search(bareDomains.begin(), bareDomains.end(), h->lastLabel))
            return std::nullopt;
        if (h->labels == 2 && std::binary_search(ambiguousDomains.begin(), ambiguousDomains.end(), h->lastLabel))
            return std::nullopt;
    }
    return end;
}

}  // namespace

std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos)
{
    if (!isLabelChar(s, pos))
        return std::nullopt;
    // An internationalized host starts where its run of letters does, so a long Japanese text
    // is read once, not once from each of its characters.
    if (isInternationalChar(s, pos) && pos > 0 && isInternationalChar(s, pos - 1))
        return std::nullopt;
    // Not from the middle of a word, a host, an e-mail address or a path.
    if (pos > 0) {
        static constexpr std::u32string_view inside = U".@-_/%~=&#?+";
        const char32_t prev = s.at(pos - 1);
        if (s.classes().isWordChar(prev) || inside.find(prev) != std::u32string_view::npos)
            return std::nullopt;
    }
    return longer(longer(schemeLink(s, pos), hostLink(s, pos)), ipv4Link(s, pos));
}

}  // namespace ravix::LinkRecognizer
