#include "platform/base/utf8.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Utf8, InvalidSequencesAreRepairedNotTrusted)
{
    struct Case {
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"abc", "abc"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xC3", "\uFFFD"},                      // truncated sequence at the end
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is ill-formed
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong slash
        {"東京", "東京"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8::isValid(c.bytes), c.bytes == c.repaired) << c.bytes;
        EXPECT_EQ(Utf8::repair(c.bytes), c.repaired);
        EXPECT_TRUE(Utf8::isValid(Utf8::repair(c.bytes)));
        EXPECT_EQ(Utf8::encode(Utf8::decode(c.bytes)), c.repaired);
    }
}

TEST(Utf8, CodePointsOutsideUnicodeAreWrittenAsReplacementCharacters)
{
    EXPECT_EQ(Utf8::decode("a東\U0001F600"), (std::u32string{U'a', U'東', U'\U0001F600'}));
    EXPECT_EQ(Utf8::encode(std::u32string{0xD800, 0x110000, U'x'}), "\uFFFD\uFFFDx");
}

TEST(Utf8, EncoderSwitchesLengthAtEachBoundary)
{
    const struct {
        char32_t codePoint;
        std::string bytes;
    } cases[] = {
        {U'\u007F', "\x7F"},
        {U'\u0080', "\xC2\x80"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\uFFFF', "\xEF\xBF\xBF"},
        {U'\U00010000', "\xF0\x90\x80\x80"},
        {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        Utf8::append(out, c.codePoint);
        EXPECT_EQ(out, c.bytes) << static_cast<unsigned>(c.codePoint);
        EXPECT_EQ(Utf8::decode(out), std::u32string(1, c.codePoint));
    }
}

}  // namespace
