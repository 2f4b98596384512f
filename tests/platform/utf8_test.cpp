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

}  // namespace
