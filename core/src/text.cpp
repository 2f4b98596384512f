#include "ravix/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/base/utf8.h"

namespace ravix::text {

namespace {

icu::UnicodeString toUnicode(std::string_view text)
{
    // fromUTF8 substitutes U+FFFD for ill-formed sequences.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Break iterators are costly to create and not safe to share: one per thread.
icu::BreakIterator* characterBreaker()
{
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return breaker.get();
}

// Calls visit(startByte, endByte) for each grapheme cluster of text until it returns false.
template <typename Visit>
void forEachGrapheme(std::string_view text, Visit visit)
{
    if (text.empty())
        return;
    std::string repaired;
    if (!platform::Utf8::isValid(text)) {
        repaired = platform::Utf8::repair(text);
        text = repaired;
    }
    icu::BreakIterator* breaker = characterBreaker();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || breaker == nullptr) {
        if (ut)
            utext_close(ut);
        // Without a breaker, fall back to code points so callers still get an answer.
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t start = i;
            UChar32 c;
            U8_NEXT(text.data(), i, text.size(), c);
            (void)c;
            if (!visit(start, i))
                return;
        }
        return;
    }
    breaker->setText(ut, status);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end)))
            break;
    }
    // Detach the iterator from the UText before closing it.
    breaker->setText(icu::UnicodeString());
    utext_close(ut);
}

const icu::Normalizer2* nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

}  // namespace

// --- graphemes ----------------------------------------------------------------------------

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

bool hasMoreGraphemesThan(std::string_view text, std::size_t limit)
{
    // Every cluster takes at least one byte.
    if (text.size() <= limit)
        return false;
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t) { return ++count <= limit; });
    return count > limit;
}

namespace {

// The byte offset just after the first n clusters of valid UTF-8 text (its size when shorter).
std::size_t offsetAfterGraphemes(std::string_view text, std::size_t n)
{
    if (n == 0)
        return 0;
    std::size_t count = 0;
    std::size_t cut = text.size();
    forEachGrapheme(text, [&](std::size_t, std::size_t end) {
        if (++count == n) {
            cut = end;
            return false;
        }
        return true;
    });
    return cut;
}

}  // namespace

std::string graphemePrefix(std::string_view text, std::size_t n)
{
    std::string repaired = platform::Utf8::repair(text);
    return repaired.substr(0, offsetAfterGraphemes(repaired, n));
}

std::string dropGraphemes(std::string_view text, std::size_t n)
{
    std::string repaired = platform::Utf8::repair(text);
    return repaired.substr(offsetAfterGraphemes(repaired, n));
}

std::vector<std::string> graphemes(std::string_view text)
{
    std::string repaired = platform::Utf8::repair(text);
    std::vector<std::string> out;
    forEachGrapheme(repaired, [&](std::size_t start, std::size_t end) {
        out.emplace_back(repaired.substr(start, end - start));
        return true;
    });
    return out;
}

std::size_t codePointBoundary(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t cut = maxBytes;
    // Back over continuation bytes, at most three: a longer run is ill-formed anyway.
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return cut;
}

ShownText shownPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes)
{
    ShownText shown;
    const std::size_t looked = codePointBoundary(text, maxBytes);
    shown.cut = looked < text.size();
    const std::string window = platform::Utf8::repair(text.substr(0, looked));
    std::size_t count = 0;
    forEachGrapheme(window, [&](std::size_t start, std::size_t end) {
        if (count++ == maxCharacters) {
            shown.cut = true;
            return false;
        }
        std::string_view character = std::string_view(window).substr(start, end - start);
        if (character.size() > maxCharacterBytes) {
            character = character.substr(0, codePointBoundary(character, maxCharacterBytes));
            shown.cut = true;
        }
        shown.text += character;
        return true;
    });
    return shown;
}

std::size_t utf16Length(std::string_view text)
{
    std::size_t length = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        length += (c >= 0x10000) ? 2 : 1;
    }
    return length;
}

// --- trimming -----------------------------------------------------------------------------

bool isBlank(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrLineBreak(char32_t c)
{
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

namespace {

template <typename Predicate>
std::string trimWith(std::string_view input, Predicate trims)
{
    std::string text = platform::Utf8::repair(input);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, text.size(), c);
        if (!trims(static_cast<char32_t>(c)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        int32_t prev = static_cast<int32_t>(end);
        UChar32 c;
        U8_PREV(text.data(), 0, prev, c);
        if (!trims(static_cast<char32_t>(c)))
            break;
        end = static_cast<std::size_t>(prev);
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string trimBlanks(std::string_view text)
{
    return trimWith(text, isBlank);
}

std::string trimWhitespaceAndLineBreaks(std::string_view text)
{
    return trimWith(text, isWhitespaceOrLineBreak);
}

// --- comparison and case ------------------------------------------------------------------

namespace {

// The longest run of combining marks the canonical ordering sees at once.
constexpr int streamSafeRun = 30;

// Whether the text has more than 30 combining marks in a row.
bool hasLongRunOfMarks(const icu::UnicodeString& text)
{
    int run = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        // Below U+0300 nothing combines.
        if (c < 0x300 || u_getCombiningClass(c) == 0)
            run = 0;
        else if (++run > streamSafeRun)
            return true;
    }
    return false;
}

// The text with a combining grapheme joiner (a starter, which sorts nothing) after every 30
// combining marks in a row, as the stream-safe text format has it.
icu::UnicodeString streamSafe(const icu::UnicodeString& text)
{
    icu::UnicodeString out;
    int run = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (u_getCombiningClass(c) == 0) {
            run = 0;
        } else if (++run > streamSafeRun) {
            out.append(UChar(0x034F));
            run = 1;
        }
        out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

}  // namespace

std::string canonicalKey(std::string_view text)
{
    const icu::Normalizer2* normalizer = nfc();
    icu::UnicodeString source = toUnicode(text);
    if (normalizer == nullptr)
        return toUtf8(source);
    // Even the check for composed text puts a run of marks in order first.
    if (hasLongRunOfMarks(source))
        source = streamSafe(source);
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return toUtf8(source);
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer->normalize(source, status);
    return U_SUCCESS(status) ? toUtf8(normalized) : toUtf8(source);
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    return canonicalKey(a) == canonicalKey(b);
}

bool canonicallyContains(std::string_view haystack, std::string_view needle)
{
    // No raw search first: "date" followed by a combining acute is not "date" once composed.
    // canonicalKey skips the composition step for text that is already composed.
    return canonicalKey(haystack).find(canonicalKey(needle)) != std::string::npos;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

// --- transforms ---------------------------------------------------------------------------

namespace {

// Building the transform compiles its rules, tens of milliseconds: done once per process, by
// whichever thread asks first, while any other thread that asks meanwhile waits for it.
const icu::Transliterator* fullwidthHalfwidthPrototype()
{
    static const std::unique_ptr<icu::Transliterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> transform(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            transform.reset();
        return transform;
    }();
    return made.get();
}

}  // namespace

void prepareFullwidthToHalfwidth()
{
    (void)fullwidthHalfwidthPrototype();
}

std::optional<std::string> fullwidthToHalfwidth(std::string_view text)
{
    // A transliterator is not safe to share between threads: each thread uses its own copy
    // of the one compiled prototype, which shares its rules and costs little.
    thread_local const std::unique_ptr<icu::Transliterator> transform = [] {
        const icu::Transliterator* prototype = fullwidthHalfwidthPrototype();
        return std::unique_ptr<icu::Transliterator>(prototype ? prototype->clone() : nullptr);
    }();
    if (!transform)
        return std::nullopt;
    icu::UnicodeString u = toUnicode(text);
    transform->transliterate(u);
    return toUtf8(u);
}

// --- regular expressions ------------------------------------------------------------------

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, RegexOption option) : impl_(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = option == RegexOption::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    impl_->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status))
        impl_->pattern.reset();
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::isValid() const
{
    return impl_ && impl_->pattern;
}

std::optional<RegexMatch> Regex::search(std::string_view text) const
{
    return search(text, 0);
}

std::optional<RegexMatch> Regex::search(std::string_view input, std::size_t fromByte) const
{
    if (!isValid())
        return std::nullopt;
    std::string repaired;
    std::string_view text = input;
    if (!platform::Utf8::isValid(input)) {
        repaired = platform::Utf8::repair(input);
        text = repaired;
    }
    if (fromByte > text.size())
        return std::nullopt;
    icu::UnicodeString subject = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
    if (U_FAILURE(status))
        return std::nullopt;
    const int32_t startUnit = static_cast<int32_t>(utf16Length(text.substr(0, fromByte)));
    if (!matcher->find(startUnit, status) || U_FAILURE(status))
        return std::nullopt;
    RegexMatch match;
    match.utf16Begin = static_cast<std::size_t>(matcher->start(status));
    match.utf16End = static_cast<std::size_t>(matcher->end(status));
    if (U_FAILURE(status))
        return std::nullopt;
    // Map UTF-16 offsets back to UTF-8 bytes.
    auto toByte = [&](std::size_t unit) {
        std::string piece;
        subject.tempSubString(0, static_cast<int32_t>(unit)).toUTF8String(piece);
        return piece.size();
    };
    match.begin = toByte(match.utf16Begin);
    match.end = toByte(match.utf16End);
    return match;
}

}  // namespace ravix::text
