#include "text_scanner.h"

#include <unicode/uniset.h>

namespace ravix {

// Frozen sets answer contains() without locking, so one instance serves every thread.
struct TextScanner::Classes::Impl {
    icu::UnicodeSet ideographs;
    icu::UnicodeSet hiragana;
    icu::UnicodeSet katakana;
    icu::UnicodeSet wordChars;
};

TextScanner::Classes::Classes() : impl_(std::make_unique<Impl>()) {}
TextScanner::Classes::~Classes() = default;

std::unique_ptr<const TextScanner::Classes> TextScanner::Classes::make()
{
    std::unique_ptr<Classes> classes(new Classes());
    Impl& impl = *classes->impl_;
    UErrorCode status = U_ZERO_ERROR;
    auto build = [&status](icu::UnicodeSet& set, const char16_t* pattern) {
        if (U_FAILURE(status))
            return;
        set.applyPattern(icu::UnicodeString(pattern), status);
        set.freeze();
    };
    build(impl.ideographs, u"[[:Han:]\u3005\u3006\u30F6]");
    build(impl.hiragana, u"[[:Hiragana:]]");
    build(impl.katakana, u"[[:Katakana:]\u30FC\uFF70\u3099-\u309C\uFF9E\uFF9F]");
    build(impl.wordChars,
          u"[[[:Alphabetic:][:Nd:]]-[[:Han:][:Hiragana:][:Katakana:]\u3005\u3006\u30FC\uFF70\uFF9E\uFF9F]]");
    if (U_FAILURE(status) || impl.ideographs.isEmpty() || impl.wordChars.isEmpty())
        return nullptr;
    return classes;
}

// The common blocks are answered without the sets: the recognisers ask about every character of
// a Japanese text several times over.
bool TextScanner::Classes::isIdeograph(char32_t c) const
{
    if (c >= 0x4E00 && c <= 0x9FFF)  // CJK Unified Ideographs
        return true;
    return c >= 0x3000 && impl_->ideographs.contains(static_cast<UChar32>(c));
}

bool TextScanner::Classes::isHiragana(char32_t c) const
{
    if (c < 0x3041)
        return false;
    if (c <= 0x309F)  // the Hiragana block, less its voicing marks
        return c <= 0x3096 || c >= 0x309D;
    return c >= 0x1B000 && impl_->hiragana.contains(static_cast<UChar32>(c));
}

bool TextScanner::Classes::isKatakana(char32_t c) const
{
    if (c >= 0x30A1 && c <= 0x30FF && c != 0x30FB)  // the Katakana block, less its middle dot
        return true;
    return c >= 0x3000 && impl_->katakana.contains(static_cast<UChar32>(c));
}

bool TextScanner::Classes::isWordChar(char32_t c) const
{
    if (c < 0x80)
        return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return impl_->wordChars.contains(static_cast<UChar32>(c));
}

bool TextScanner::isLetter(std::size_t i) const
{
    const char32_t c = at(i);
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::optional<TextScanner::Number> TextScanner::number(std::size_t pos, std::size_t minDigits,
                                                       std::size_t maxDigits) const
{
    std::size_t end = pos;
    long value = 0;
    while (isDigit(end)) {
        if (end - pos == maxDigits)
            return std::nullopt;
        value = value * 10 + static_cast<long>(at(end) - U'0');
        ++end;
    }
    if (end - pos < minDigits || end == pos)
        return std::nullopt;
    return Number{static_cast<int>(value), end};
}

std::size_t TextScanner::blanks(std::size_t pos) const
{
    while (at(pos) == U' ' || at(pos) == U'\t' || at(pos) == U'\u00A0' || at(pos) == U'\u3000')
        ++pos;
    return pos;
}

std::optional<std::size_t> TextScanner::blanks1(std::size_t pos) const
{
    const std::size_t end = blanks(pos);
    if (end == pos)
        return std::nullopt;
    return end;
}

std::size_t TextScanner::spaces(std::size_t pos) const
{
    for (;;) {
        const std::size_t next = blanks(pos);
        if (at(next) == U'\n' || at(next) == U'\r') {
            pos = next + 1;
            continue;
        }
        return next;
    }
}

std::optional<std::size_t> TextScanner::literal(std::size_t pos, std::u32string_view s) const
{
    if (pos > text_.size() || text_.substr(pos, s.size()) != s)
        return std::nullopt;
    return pos + s.size();
}

std::optional<std::size_t> TextScanner::character(std::size_t pos, char32_t c) const
{
    if (pos >= text_.size() || text_[pos] != c)
        return std::nullopt;
    return pos + 1;
}

std::optional<std::size_t> TextScanner::word(std::size_t pos, std::string_view lowerAscii) const
{
    for (std::size_t i = 0; i < lowerAscii.size(); ++i) {
        char32_t c = at(pos + i);
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
        if (c != static_cast<char32_t>(static_cast<unsigned char>(lowerAscii[i])))
            return std::nullopt;
    }
    const std::size_t end = pos + lowerAscii.size();
    if (isWordChar(end))
        return std::nullopt;
    return end;
}

std::optional<TextScanner::WordMatch> TextScanner::oneOfWords(std::size_t pos,
                                                              std::span<const std::string_view> words) const
{
    if (!isLetter(pos))
        return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (auto end = word(pos, words[i]))
            return WordMatch{i, *end};
    }
    return std::nullopt;
}

std::optional<TextScanner::WordMatch> TextScanner::oneOfLiterals(
    std::size_t pos, std::span<const std::u32string_view> literals) const
{
    const char32_t first = at(pos);
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (literals[i].empty() || literals[i].front() != first)
            continue;
        if (auto end = literal(pos, literals[i]))
            return WordMatch{i, *end};
    }
    return std::nullopt;
}

}  // namespace ravix
