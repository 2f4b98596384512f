#include "platform/base/uuid_text.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(UuidText, ReadsEitherCaseAndWritesUpperCase)
{
    const auto lower = UuidText::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    ASSERT_TRUE(lower);
    EXPECT_EQ(UuidText::format(*lower), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(UuidText::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), lower);

    for (std::string_view bad : {"", "6F9619FF-8B86-D011-B42D-00C04FC964F", "6F9619FF-8B86-D011-B42D-00C04FC964FFF",
                                 "6F9619FF8B86-D011-B42D-00C04FC964FFF", "6F9619FF-8B86-D011-B42D-00C04FC964FG"})
        EXPECT_FALSE(UuidText::parse(bad)) << bad;
    // A NUL inside the 36 characters is not read as the end of a shorter text.
    EXPECT_FALSE(UuidText::parse(std::string_view("6F9619FF-8B86-D011-B42D-00C04FC964F\0", 36)));
}

TEST(UuidText, OnlyTheExactUpperCaseFormNamesAnIdentity)
{
    const std::string fresh = UuidText::randomText();
    EXPECT_TRUE(UuidText::isUpperCaseText(fresh));
    EXPECT_EQ(fresh[14], '4');  // version 4: random
    EXPECT_FALSE(UuidText::isUpperCaseText("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_FALSE(UuidText::isUpperCaseText("../../etc/passwd"));
    EXPECT_NE(UuidText::randomText(), fresh);
}

}  // namespace
