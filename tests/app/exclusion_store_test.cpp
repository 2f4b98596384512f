#include "logic/exclusion_store.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/plist_user_defaults.h"

namespace nimbra {
namespace {

using Ids = std::vector<std::string>;

class ExclusionStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ExclusionStore> make()
    {
        auto store = std::make_unique<ExclusionStore>(defaults);
        store->onChange = [this] { ++changes; };
        return store;
    }

    std::shared_ptr<platform::files::PlistUserDefaults> defaults =
        std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    int changes = 0;
};

TEST_F(ExclusionStoreTest, FirstLaunchListsTheFiveDefaultsAndWritesNothing)
{
    auto store = make();
    EXPECT_EQ(store->bundleIDs(), (Ids{"1password", "bitwarden", "org.keepassxc.KeePassXC",
                                      "org.gnome.seahorse.Application", "org.gnome.World.Secrets"}));
    EXPECT_FALSE(defaults->hasObject("excludedBundleIDs"));
    EXPECT_EQ(changes, 0);
}

TEST_F(ExclusionStoreTest, StoredValueDecidesTheList)
{
    defaults->setStringArray("excludedBundleIDs", {});
    EXPECT_EQ(make()->bundleIDs(), Ids{}) << "an empty list stays empty";

    defaults->setStringArray("excludedBundleIDs", {"b", "a"});
    EXPECT_EQ(make()->bundleIDs(), (Ids{"b", "a"}));

    defaults->setString("excludedBundleIDs", "org.keepassxc.KeePassXC");
    EXPECT_EQ(make()->bundleIDs(), ExclusionStore::defaultBundleIDs()) << "a single string is no list";
}

TEST_F(ExclusionStoreTest, AddAppendsOnceAndSaves)
{
    auto store = make();
    store->add("org.gnome.Terminal");
    EXPECT_EQ(store->bundleIDs().back(), "org.gnome.Terminal");
    EXPECT_EQ(defaults->stringArrayForKey("excludedBundleIDs"), store->bundleIDs());
    EXPECT_EQ(changes, 1);

    store->add("org.gnome.Terminal");
    EXPECT_EQ(store->bundleIDs().size(), 6u);
    EXPECT_EQ(changes, 1) << "an identifier already listed changes nothing";
}

TEST_F(ExclusionStoreTest, RemoveDropsEveryEqualEntryAndAlwaysSaves)
{
    defaults->setStringArray("excludedBundleIDs", {"a", "x", "b", "x"});
    auto store = make();
    store->remove("x");
    EXPECT_EQ(store->bundleIDs(), (Ids{"a", "b"}));
    EXPECT_EQ(changes, 1);

    store->remove("not-listed");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(defaults->stringArrayForKey("excludedBundleIDs"), (Ids{"a", "b"}));
}

TEST_F(ExclusionStoreTest, EntriesCompareCaseSensitivelyAndCanonically)
{
    defaults->setStringArray("excludedBundleIDs", {"org.example.Caf\u00e9"});
    auto store = make();
    EXPECT_TRUE(store->contains("org.example.Cafe\u0301")) << "canonically equivalent";
    EXPECT_FALSE(store->contains("org.example.CAF\u00c9"));
    store->add("ORG.EXAMPLE.CAF\u00c9");
    EXPECT_EQ(store->bundleIDs().size(), 2u);
}

TEST_F(ExclusionStoreTest, ResetWritesTheDefaultsThroughSave)
{
    defaults->setStringArray("excludedBundleIDs", {});
    auto store = make();
    int redraws = 0;
    const auto subscription = store->observeBundleIDs([&] { ++redraws; });
    store->setBundleIDs(ExclusionStore::defaultBundleIDs());
    store->save();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults->stringArrayForKey("excludedBundleIDs"), ExclusionStore::defaultBundleIDs());
}

}  // namespace
}  // namespace nimbra
