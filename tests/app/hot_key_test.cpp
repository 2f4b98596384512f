#include "logic/hot_key.h"

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logic/own_event_marker.h"
#include "platform/sim/sim_desktop.h"

using namespace platform;
using namespace platform::sim;
using nimbra::HotKey;
using ::testing::ElementsAre;

namespace {

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override { desktop.click(field); }

    // The application delegate's three, registered in its order: queue, history, accept.
    void registerAll()
    {
        hotKeys.clear();
        hotKeys.push_back(make(KeyCodes::q, ModifierBits::control | ModifierBits::option, "queue"));
        hotKeys.push_back(make(KeyCodes::v, ModifierBits::shift | ModifierBits::command, "history"));
        hotKeys.push_back(make(KeyCodes::v, ModifierBits::control | ModifierBits::option, "accept"));
    }

    std::unique_ptr<HotKey> make(KeyCode key, std::uint32_t modifiers, const char* name)
    {
        return std::make_unique<HotKey>(registry, key, modifiers, [this, name] { ran.push_back(name); });
    }

    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& hotKey : hotKeys)
            result.push_back(hotKey->id());
        return result;
    }

    SimDesktop desktop;
    nimbra::HotKeyRegistry registry{desktop.hotKeys()};
    SimApp editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
    SimElement field = editor.addElement({});
    std::vector<std::unique_ptr<HotKey>> hotKeys;
    std::vector<std::string> ran;
};

TEST_F(HotKeyTest, IdentifiersStartAtOneAndAreNeverReused)
{
    registerAll();
    EXPECT_THAT(ids(), ElementsAre(1u, 2u, 3u));
    registerAll();
    EXPECT_THAT(ids(), ElementsAre(4u, 5u, 6u));

    // Each press runs its own handler and types nothing.
    desktop.pressKey(KeyCodes::v, EventFlags::shift | EventFlags::command);
    desktop.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    EXPECT_THAT(ran, ElementsAre("history", "queue"));
    EXPECT_EQ(field.value(), std::nullopt);
}

TEST_F(HotKeyTest, AReleasedKeyRunsNothingAndFreesItsCombination)
{
    registerAll();
    hotKeys.erase(hotKeys.begin());  // the queue shortcut
    desktop.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    EXPECT_TRUE(ran.empty());
    // A stale press of an identifier that has gone runs nothing either.
    registry.dispatch({nimbra::ownEventMarker, 1});
    EXPECT_TRUE(ran.empty());

    auto again = make(KeyCodes::q, ModifierBits::control | ModifierBits::option, "queue again");
    EXPECT_TRUE(again->isRegistered());
    desktop.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    EXPECT_THAT(ran, ElementsAre("queue again"));
}

TEST_F(HotKeyTest, ACombinationHeldElsewhereNeverFiresButKeepsItsIdentifier)
{
    desktop.holdShortcutElsewhere(KeyCodes::v, ModifierBits::shift | ModifierBits::command);
    registerAll();
    EXPECT_FALSE(hotKeys[1]->isRegistered());
    EXPECT_TRUE(hotKeys[2]->isRegistered());
    EXPECT_THAT(ids(), ElementsAre(1u, 2u, 3u));
    desktop.pressKey(KeyCodes::v, EventFlags::control | EventFlags::option);
    EXPECT_THAT(ran, ElementsAre("accept"));
}

TEST_F(HotKeyTest, AHandlerMayRegisterTheShortcutsAnew)
{
    hotKeys.push_back(std::make_unique<HotKey>(registry, KeyCodes::q, ModifierBits::control, [this] {
        ran.push_back("re-register");
        registerAll();
    }));
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    EXPECT_THAT(ran, ElementsAre("re-register"));
    EXPECT_THAT(ids(), ElementsAre(2u, 3u, 4u));
    desktop.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    EXPECT_THAT(ran, ElementsAre("re-register", "queue"));
}

}  // namespace
