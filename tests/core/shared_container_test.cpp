#include "ravix/shared_container.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ravix/identifiers.h"

namespace fs = std::filesystem;
namespace SharedContainer = ravix::SharedContainer;

namespace {

// Answers the container lookup from a table the test sets, and records what was asked.
class FakeContainers final : public platform::GroupContainers {
public:
    std::optional<fs::path> container;
    mutable std::vector<std::string> asked;

    std::optional<fs::path> containerURL(std::string_view groupIdentifier) const override
    {
        asked.emplace_back(groupIdentifier);
        return container;
    }
};

// A defaults object that holds nothing; the tests only tell such objects apart.
class InertDefaults final : public platform::UserDefaults {
public:
    bool hasObject(std::string_view) const override { return false; }
    std::optional<bool> boolForKey(std::string_view) const override { return std::nullopt; }
    std::optional<Data> dataForKey(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> stringForKey(std::string_view) const override { return std::nullopt; }
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view) const override { return std::nullopt; }
    void setBool(std::string_view, bool) override {}
    void setData(std::string_view, const Data&) override {}
    void setString(std::string_view, std::string_view) override {}
    void setStringArray(std::string_view, const std::vector<std::string>&) override {}
    void removeObject(std::string_view) override {}
};

class FakeSuites final : public platform::UserDefaultsSuites {
public:
    std::shared_ptr<platform::UserDefaults> standardDefaults = std::make_shared<InertDefaults>();
    bool groupAvailable = true;
    std::vector<std::string> asked;

    std::shared_ptr<platform::UserDefaults> standard() override { return standardDefaults; }
    std::optional<std::shared_ptr<platform::UserDefaults>> suite(std::string_view name) override
    {
        asked.emplace_back(name);
        if (!groupAvailable)
            return std::nullopt;
        return std::make_shared<InertDefaults>();
    }
};

TEST(SharedContainer, GroupIdentifierSharesTheCloudContainersReverseDns)
{
    EXPECT_EQ(SharedContainer::appGroupIdentifier, "group." + std::string(ravix::Identifiers::reverseDNS));
    EXPECT_EQ(ravix::Identifiers::cloudContainer, "iCloud." + std::string(ravix::Identifiers::reverseDNS));
}

TEST(SharedContainer, DirectoryEndsInRavixEvenBeforeTheFolderExists)
{
    const fs::path container = fs::temp_directory_path() / "nimbra-no-such-container";
    FakeContainers containers;
    containers.container = container;

    EXPECT_EQ(SharedContainer::directoryURL(containers), container / "Ravix");
    EXPECT_FALSE(fs::exists(container / "Ravix")) << "the folder is named, not made";
    EXPECT_EQ(containers.asked, std::vector<std::string>{"group.app.nimbra.Nimbra"});
}

TEST(SharedContainer, WithoutAContainerThereIsNoDirectoryButStillDefaults)
{
    FakeContainers containers;
    FakeSuites suites;
    suites.groupAvailable = false;

    EXPECT_EQ(SharedContainer::directoryURL(containers), std::nullopt);
    auto defaults = SharedContainer::defaults(suites);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults, suites.standardDefaults);
    EXPECT_EQ(suites.asked, std::vector<std::string>{"group.app.nimbra.Nimbra"});
}

TEST(SharedContainer, DefaultsAreTheGroupsWhenTheyCanBeMade)
{
    FakeSuites suites;
    auto defaults = SharedContainer::defaults(suites);
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(defaults, suites.standardDefaults);
}

TEST(SharedContainer, AsksAnewOnEveryCall)
{
    FakeContainers containers;
    EXPECT_EQ(SharedContainer::directoryURL(containers), std::nullopt);
    containers.container = fs::path("/data/group.app.nimbra.Nimbra");
    EXPECT_EQ(SharedContainer::directoryURL(containers), fs::path("/data/group.app.nimbra.Nimbra/Ravix"));

    FakeSuites suites;
    SharedContainer::defaults(suites);
    suites.groupAvailable = false;
    EXPECT_EQ(SharedContainer::defaults(suites), suites.standardDefaults);
    EXPECT_EQ(suites.asked.size(), 2u);
}

}  // namespace
