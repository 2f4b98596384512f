#include "logic/cloud_start.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/sim/sim_scheduler.h"
#include "ravix/identifiers.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// The start-up reads the user's cloud configuration from the XDG folders, and nothing else does.
class CloudStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
        fs::create_directories(temp.path() / "config" / "nimbra");
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }

    // One sync of a single copied text under the configuration file's content.
    std::optional<std::string> syncOnceUnder(const std::string& configuration)
    {
        testsupport::writeFile(temp.path() / "config" / "nimbra" / "cloud.json", configuration);
        platform::sim::SimScheduler scheduler;
        ravix::HistoryStore store(temp.path() / "history", [&] { return scheduler.now(); });
        auto sync = nimbra::CloudStart::makeCloudSync(store, scheduler);
        store.add("copied");
        sync->syncNow();
        scheduler.runPending();
        return sync->lastError();
    }

    fs::path databaseFile(const fs::path& folder) const
    {
        return folder / (std::string(ravix::Identifiers::cloudContainer) + ".sqlite");
    }

    TempFolder temp;
};

TEST_F(CloudStartTest, SyncsIntoTheFolderTheUsersConfigurationNames)
{
    const fs::path folder = temp.path() / "elsewhere";
    EXPECT_EQ(syncOnceUnder(R"({"databaseFolder": ")" + folder.string() + R"("})"), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(databaseFile(folder)));
    EXPECT_FALSE(fs::exists(temp.path() / "data" / "nimbra" / "cloud"));
}

TEST_F(CloudStartTest, ASignedOutConfigurationMakesTheSyncFail)
{
    EXPECT_NE(syncOnceUnder(R"({"databaseFolder": null})"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "data" / "nimbra" / "cloud"));
}

}  // namespace
