#pragma once

// Unicode text helpers for the core. Text is UTF-8 in std::string everywhere (validity and
// repair: platform/base/utf8.h); ICU stays behind this header. Every function accepts any bytes: invalid UTF-8 is read as U+FFFD,
// so nothing here throws or crashes on bad input. Safe to call from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravix::text {

// --- user-perceived characters (extended grapheme clusters) ----------------------------

std::size_t graphemeCount(std::string_view text);

// Counts at most limit + 1 clusters, so "is it longer than limit?" stays cheap on huge text.
bool hasMoreGraphemesThan(std::string_view text, std::size_t limit);

// The first n clusters of text (all of it when it has fewer).
std::string graphemePrefix(std::string_view text, std::size_t n);

// The text after its first n clusters (empty when it has n or fewer).
std::string dropGraphemes(std::string_view text, std::size_t n);

// The clusters of text, in order.
std::vector<std::string> graphemes(std::string_view text);

// A prefix of text for showing on screen, cheap whatever the text holds: at most
// maxCharacters user-perceived characters out of its first maxBytes bytes, each character cut
// to its first maxCharacterBytes bytes. No real character is that long; a letter followed by
// thousands of combining marks is one character, and the painter takes seconds over it.
inline constexpr std::size_t maxCharacterBytes = 64;
struct ShownText {
    std::string text;  // valid UTF-8
    bool cut = false;  // something was left out
};
ShownText shownPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes);

// The length of the longest prefix of text no longer than maxBytes that ends between two
// code points.
std::size_t codePointBoundary(std::string_view text, std::size_t maxBytes);

std::size_t utf16Length(std::string_view text);

// --- trimming ---------------------------------------------------------------------------

// Blanks: general category Zs and the tab.
bool isBlank(char32_t c);
// White space and line breaks: category Z (Zs, Zl, Zp), the tab, U+000A to U+000D and U+0085.
// This is also the platform's white-space-and-newline set.
bool isWhitespaceOrLineBreak(char32_t c);

std::string trimBlanks(std::string_view text);
std::string trimWhitespaceAndLineBreaks(std::string_view text);

// --- comparison and case ----------------------------------------------------------------

// True when the texts are canonically equivalent (NFC forms equal); equal bytes answer at once.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The canonical composition (NFC) of text: equal keys for canonically equivalent texts. Runs
// of more than 30 combining marks are taken in parts of 30 (the stream-safe form), so that
// the cost stays in proportion to the text: put in order whole, such a run costs the square
// of its length. No real text has such a run.
std::string canonicalKey(std::string_view text);

// True when needle occurs in haystack, both taken in their canonical composition.
bool canonicallyContains(std::string_view haystack, std::string_view needle);

// Unicode default lower-casing (root locale, the same everywhere).
std::string lowercased(std::string_view text);

// --- transforms -------------------------------------------------------------------------

// Full-width to half-width transliteration (full-width ASCII forms, the ideographic space,
// katakana and punctuation become their narrow forms). nullopt when the transform is unavailable.
std::optional<std::string> fullwidthToHalfwidth(std::string_view text);
// Builds the transform ahead of its first use, on any thread; a use that comes meanwhile
// waits for this one build instead of making its own.
void prepareFullwidthToHalfwidth();

// --- regular expressions (ICU syntax) ---------------------------------------------------

enum class RegexOption { none, caseInsensitive };

// One match: offsets in UTF-8 bytes and in UTF-16 code units.
struct RegexMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t utf16Begin = 0;
    std::size_t utf16End = 0;
};

// A compiled pattern; compile once, search from any thread.
class Regex final {
public:
    // An invalid pattern yields a regex that never matches (isValid() false).
    explicit Regex(std::string_view pattern, RegexOption option = RegexOption::none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool isValid() const;

    // The first match anywhere in text.
    std::optional<RegexMatch> search(std::string_view text) const;
    // The first match at or after the given UTF-8 byte offset.
    std::optional<RegexMatch> search(std::string_view text, std::size_t fromByte) const;
    bool found(std::string_view text) const { return search(text).has_value(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ravix::text
