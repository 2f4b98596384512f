#pragma once

// A copied text decoded to code points, with the small matchers that the data detector's
// recognisers share. Every matcher takes a position and answers the position just after what it
// matched, or nothing; none reads past the end. Digits and Latin letters are matched in their
// ASCII forms only: the kind detector's width transform folds full-width ones before we look.
//
// Private to the core: only the data detector and its recognisers include this.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ravix {

class TextScanner final {
public:
    // Character classes taken from the Unicode properties (scripts, letters, digits). Built once
    // per process by the data detector and only read afterwards, from any thread.
    class Classes final {
    public:
        // Null when the Unicode property data cannot be loaded.
        static std::unique_ptr<const Classes> make();
        ~Classes();

        // Han ideographs with 々, 〆 and ヶ.
        bool isIdeograph(char32_t c) const;
        bool isHiragana(char32_t c) const;
        // Katakana of both widths with the prolonged sound marks and the voicing marks.
        bool isKatakana(char32_t c) const;
        // Letters and digits of the scripts that put spaces between words; CJK is not among them,
        // so "2024年" ends a number and "14:30から" ends a time.
        bool isWordChar(char32_t c) const;

    private:
        Classes();
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

    struct Number {
        int value = 0;
        std::size_t end = 0;
    };
    struct WordMatch {
        std::size_t index = 0;  // which of the words
        std::size_t end = 0;
    };

    TextScanner(std::u32string_view text, const Classes& classes) : text_(text), classes_(classes) {}

    std::size_t size() const { return text_.size(); }
    // U+0000 outside the text, so look-ahead and look-behind need no bounds checks.
    char32_t at(std::size_t i) const { return i < text_.size() ? text_[i] : U'\0'; }
    char32_t before(std::size_t i) const { return i > 0 ? at(i - 1) : U'\0'; }
    const Classes& classes() const { return classes_; }

    bool isDigit(std::size_t i) const { return at(i) >= U'0' && at(i) <= U'9'; }
    bool isLetter(std::size_t i) const;
    bool isUpper(std::size_t i) const { return at(i) >= U'A' && at(i) <= U'Z'; }
    bool isWordChar(std::size_t i) const { return classes_.isWordChar(at(i)); }
    // True when the word character at i does not continue one just before it.
    bool atWordStart(std::size_t i) const { return !isWordChar(i) || i == 0 || !classes_.isWordChar(at(i - 1)); }
    // True when nothing at i continues the word that ends just before it.
    bool atWordEnd(std::size_t i) const { return i == 0 || !classes_.isWordChar(at(i - 1)) || !isWordChar(i); }

    // The whole run of ASCII digits at pos, when it has minDigits to maxDigits of them. A longer
    // run fails rather than being cut, so 12345 is never read as the year 1234.
    std::optional<Number> number(std::size_t pos, std::size_t minDigits, std::size_t maxDigits) const;
    // Skips spaces and tabs (also the no-break and ideographic spaces); never line breaks.
    std::size_t blanks(std::size_t pos) const;
    // At least one blank.
    std::optional<std::size_t> blanks1(std::size_t pos) const;
    // Skips blanks and line breaks.
    std::size_t spaces(std::size_t pos) const;
    std::optional<std::size_t> literal(std::size_t pos, std::u32string_view s) const;
    std::optional<std::size_t> character(std::size_t pos, char32_t c) const;
    // An ASCII word in any letter case that does not run on into further letters or digits.
    std::optional<std::size_t> word(std::size_t pos, std::string_view lowerAscii) const;
    // The first of the words (lower-case ASCII) that matches as a whole word.
    std::optional<WordMatch> oneOfWords(std::size_t pos, std::span<const std::string_view> words) const;
    // The first of the literals that matches; the caller orders them longest first.
    std::optional<WordMatch> oneOfLiterals(std::size_t pos, std::span<const std::u32string_view> literals) const;

private:
    std::u32string_view text_;
    const Classes& classes_;
};

// Where a recogniser's match ends, if it matched.
using Found = std::optional<std::size_t>;

// The farther of two match ends.
inline Found longer(Found a, Found b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return a > b ? a : b;
}

inline bool isOneOf(char32_t c, std::u32string_view set)
{
    return c != U'\0' && set.find(c) != std::u32string_view::npos;
}

}  // namespace ravix
