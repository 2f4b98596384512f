#include "logic/updater.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_bundle_info.h"
#include "platform/updater.h"

namespace {

TEST(UpdaterTest, NeedsASecureFeedAndARealPublicKey)
{
    using Value = platform::sim::SimBundleInfo::Value;
    struct Case {
        std::optional<Value> feed;
        std::optional<Value> key;
        bool configured;
    };
    const Case cases[] = {
        {"https://updates.example.com/feed.xml", "MCowBQYDK2VwAyEA", true},
        {"http://updates.example.com/feed.xml", "MCowBQYDK2VwAyEA", false},
        {"HTTPS://updates.example.com/feed.xml", "MCowBQYDK2VwAyEA", false},
        {"https://updates.example.com/feed.xml", "", false},
        {"https://updates.example.com/feed.xml", "__UPDATE_KEY__", false},
        {"https://updates.example.com/feed.xml", std::nullopt, false},
        {std::nullopt, "MCowBQYDK2VwAyEA", false},
        {"https://updates.example.com/feed.xml", Value(true), false},
        {Value(1.0), "MCowBQYDK2VwAyEA", false},
    };
    for (const Case& c : cases) {
        platform::sim::SimBundleInfo info;
        if (c.feed)
            info.set(std::string(platform::Updater::feedURLKey), *c.feed);
        if (c.key)
            info.set(std::string(platform::Updater::publicKeyKey), *c.key);
        EXPECT_EQ(nimbra::Updater::isConfigured(info), c.configured);
    }
}

}  // namespace
