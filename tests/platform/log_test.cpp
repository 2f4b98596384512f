#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "support/log_capture.h"

namespace {

TEST(Log, IsSilentWithoutASinkAndDeliversCategoryAndLineWithOne)
{
    platform::log("nimbra.test", "before any sink");  // must not crash or reach a later sink

    std::vector<std::string> seen;
    platform::setLogSink([&](std::string_view category, std::string_view line) {
        seen.push_back(std::string(category) + ": " + std::string(line));
    });
    platform::log("nimbra.store", "history.json cannot be written: No space left on device");
    platform::setLogSink({});
    platform::log("nimbra.store", "after the sink was removed");

    EXPECT_EQ(seen, std::vector<std::string>{"nimbra.store: history.json cannot be written: No space left on device"});
}

TEST(Log, ASinkMayReplaceItselfWhileItRuns)
{
    testsupport::LogCapture capture;
    int calls = 0;
    platform::setLogSink([&](std::string_view, std::string_view) {
        ++calls;
        platform::setLogSink({});
        platform::log("nimbra.test", "from inside the sink");
    });
    platform::log("nimbra.test", "first");
    platform::log("nimbra.test", "second");
    EXPECT_EQ(calls, 1);
}

}  // namespace
