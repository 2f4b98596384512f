#include "ravix/text.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/utf8.h"

using namespace ravix::text;

namespace {

const std::string flagJP = "\U0001F1EF\U0001F1F5";  // one flag, two code points
const std::string eAcute = "e\u0301";               // e + combining acute

TEST(Utf8, HelpersAcceptInvalidInput)
{
    const std::string bad = "\xFF\xFE \xC3 x\xED\xA0\x80 ";
    EXPECT_EQ(graphemeCount(bad), graphemeCount(platform::Utf8::repair(bad)));
    EXPECT_TRUE(platform::Utf8::isValid(trimBlanks(bad)));
    EXPECT_TRUE(platform::Utf8::isValid(lowercased(bad)));
    EXPECT_TRUE(platform::Utf8::isValid(graphemePrefix(bad, 2)));
    EXPECT_TRUE(canonicallyEqual(bad, bad));
    EXPECT_TRUE(Regex("x").found(bad));
}

TEST(Graphemes, CountUserPerceivedCharacters)
{
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount(flagJP + eAcute + "東"), 3u);
    EXPECT_EQ(graphemeCount("\r\n"), 1u);  // CR LF is one cluster
    EXPECT_EQ(graphemeCount("\u0301\u0301\u0301"), 1u);
    EXPECT_EQ(graphemePrefix(flagJP + flagJP + "x", 1), flagJP);
    EXPECT_EQ(graphemePrefix(eAcute + "b", 1), eAcute);
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(dropGraphemes(flagJP + "東京", 1), "東京");
    EXPECT_EQ(graphemes("a" + eAcute), (std::vector<std::string>{"a", eAcute}));
}

TEST(Graphemes, LongerThanStopsEarlyAndCountsClusters)
{
    EXPECT_FALSE(hasMoreGraphemesThan(std::string(500, 'a'), 500));
    EXPECT_TRUE(hasMoreGraphemesThan(std::string(501, 'a'), 500));
    std::string flags;
    for (int i = 0; i < 10; ++i)
        flags += flagJP;
    EXPECT_FALSE(hasMoreGraphemesThan(flags, 10));  // 80 bytes, 10 clusters
    EXPECT_TRUE(hasMoreGraphemesThan(std::string(1'000'000, 'x'), 500));
}

TEST(Utf16, CountsSurrogatePairsAsTwo)
{
    EXPECT_EQ(utf16Length("a東"), 2u);
    EXPECT_EQ(utf16Length(flagJP), 4u);
}

TEST(Trim, TheTwoSetsDiffer)
{
    struct Case {
        std::string in, blanks, whitespace;
    } cases[] = {
        {"  a b\t", "a b", "a b"},
        {"\u3000東京\u3000", "東京", "東京"},          // ideographic space is Zs
        {"\u00A0x\u00A0", "x", "x"},                   // no-break space is Zs
        {"\nx\r\n", "\nx\r\n", "x"},                  // line breaks are not blanks
        {"\u2028x\u2029\u0085", "\u2028x\u2029\u0085", "x"},
        {"\u200Bx", "\u200Bx", "\u200Bx"},            // zero-width space is Cf: never trimmed
        {" \t\n ", "\n", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimBlanks(c.in), c.blanks) << c.in;
        EXPECT_EQ(trimWhitespaceAndLineBreaks(c.in), c.whitespace) << c.in;
    }
}

TEST(Canonical, EquivalentFormsAreEqual)
{
    EXPECT_TRUE(canonicallyEqual("\u00E9", eAcute));
    EXPECT_TRUE(canonicallyEqual("\u30AC", "\u30AB\u3099"));  // ガ composed vs decomposed
    EXPECT_FALSE(canonicallyEqual("\uFF21", "A"));             // width is compatibility, not canonical
    EXPECT_FALSE(canonicallyEqual("a", "A"));
    EXPECT_TRUE(canonicallyContains("caf" + eAcute + " au lait", "caf\u00E9"));
    EXPECT_FALSE(canonicallyContains("abc", "abd"));
    // Containment is decided on the composed forms, not on the raw bytes.
    EXPECT_FALSE(canonicallyContains("update\u0301", "date"));
    EXPECT_FALSE(canonicallyContains(eAcute, "e"));
    EXPECT_TRUE(canonicallyContains("\u30D2\u3099\u30EB", "\u30D3\u30EB"));  // ビル decomposed
}

TEST(Canonical, LongRunsOfMarksCompareInPartsOfThirty)
{
    // Marks of two classes in turn: put in order whole, a run costs the square of its length.
    std::string oneWay = "a";
    std::string otherWay = "a";
    for (int i = 0; i < 20'000; ++i) {
        oneWay += "\u0301\u0316";
        otherWay += "\u0316\u0301";
    }
    EXPECT_TRUE(canonicallyEqual(oneWay, otherWay));
    EXPECT_FALSE(canonicallyEqual(oneWay, otherWay + "\u0301"));
    // Runs of up to 30 are put in order as they are.
    EXPECT_TRUE(canonicallyEqual("a\u0301\u0316", "a\u0316\u0301"));
}

TEST(ShownPrefix, CharactersBytesAndCut)
{
    struct Case {
        std::string text;
        std::size_t characters;
        std::size_t bytes;
        std::string shown;
        bool cut;
    } cases[] = {
        {"abc", 3, 100, "abc", false},
        {"abcd", 3, 100, "abc", true},
        {"日本語", 10, 7, "日本", true},  // never half a code point
        {"\U0001F1EF\U0001F1F5x", 1, 100, "\U0001F1EF\U0001F1F5", true},
        {"x" + std::string(100, '\xcc'), 5, 1000, "x\uFFFD\uFFFD\uFFFD\uFFFD", true},  // invalid bytes repaired
    };
    for (const auto& c : cases) {
        const auto shown = shownPrefix(c.text, c.characters, c.bytes);
        EXPECT_EQ(shown.text, c.shown) << c.text;
        EXPECT_EQ(shown.cut, c.cut) << c.text;
    }
    // One character of a letter and a hundred thousand marks: its first 64 bytes.
    std::string huge = "a";
    for (int i = 0; i < 100'000; ++i)
        huge += "\u0301";
    const auto shown = shownPrefix(huge, 60, SIZE_MAX);
    EXPECT_EQ(shown.text, huge.substr(0, 63));
    EXPECT_TRUE(shown.cut);
}

TEST(Case, LowercasingIsLocaleIndependent)
{
    EXPECT_EQ(lowercased("E-MAIL Address"), "e-mail address");
    EXPECT_EQ(lowercased("I"), "i");  // not the Turkish dotless i
    EXPECT_EQ(lowercased("\uFF25\uFF2D"), "\uFF45\uFF4D");
    EXPECT_EQ(lowercased("住所"), "住所");
}

TEST(Width, FullwidthBecomesHalfwidth)
{
    EXPECT_EQ(fullwidthToHalfwidth("\uFF41\uFF42\uFF43\uFF20\uFF10\uFF11"), "abc@01");
    EXPECT_EQ(fullwidthToHalfwidth("\u3000"), " ");
    EXPECT_EQ(fullwidthToHalfwidth("\uFF0D"), "-");
    EXPECT_EQ(fullwidthToHalfwidth("カタカナ"), "\uFF76\uFF80\uFF76\uFF85");
    EXPECT_EQ(fullwidthToHalfwidth("。"), "\uFF61");
    EXPECT_EQ(fullwidthToHalfwidth("東京"), "東京");
}

// The program builds the transform in the background at launch; first uses on other threads
// meanwhile (the main thread's first copy, an image worker) wait for that one build.
TEST(Width, FirstUsesOnSeveralThreadsDuringThePreparationAllConvert)
{
    std::vector<std::optional<std::string>> results(6);
    std::vector<std::thread> threads;
    threads.emplace_back(prepareFullwidthToHalfwidth);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = fullwidthToHalfwidth("\uFF41\u3000\uFF11"); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, "a 1");
}

TEST(Regex, SearchesWithIcuSyntaxAndReportsBothUnits)
{
    Regex email("^[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}$", RegexOption::caseInsensitive);
    EXPECT_TRUE(email.found("user@example.com"));
    EXPECT_FALSE(Regex("^[A-Z]+$").found("abc"));

    Regex digits("\\d+");
    auto m = digits.search(flagJP + "東１２3x");  // \d takes full-width digits too
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin, flagJP.size() + 3);
    EXPECT_EQ(m->end, flagJP.size() + 3 + 7);
    EXPECT_EQ(m->utf16Begin, 5u);
    EXPECT_EQ(m->utf16End, 8u);

    EXPECT_TRUE(Regex("^\\s$").found("\u3000"));  // \s takes category Z
    auto later = Regex("a").search("a-a", 1);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->begin, 2u);

    Regex broken("(");
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.found("("));
}

}  // namespace
