#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class LocalKeyMonitorContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(LocalKeyMonitorContract, Backends, BackendNames);

TYPED_TEST(LocalKeyMonitorContract, SeesKeysForTheProgramsWindowsNewestMonitorFirst)
{
    auto& backend = this->backend();
    std::vector<std::string> log;
    auto older = backend.localKeyMonitor().addKeyDownMonitor([&](const KeyEvent& event) {
        log.push_back("older " + event.charactersIgnoringModifiers.value_or("?"));
        return KeyDisposition::pass;
    });
    auto newer = backend.localKeyMonitor().addKeyDownMonitor([&](const KeyEvent& event) {
        log.push_back("newer " + event.charactersIgnoringModifiers.value_or("?"));
        return event.keyCode == KeyCodes::escape ? KeyDisposition::consume : KeyDisposition::pass;
    });
    ASSERT_TRUE(older.has_value() && newer.has_value());
    backend.focusOwnWindow();

    // Shift shows in the characters, command does not.
    backend.pressKey(KeyCodes::h, EventFlags::command | EventFlags::shift);
    backend.pressKey(KeyCodes::escape);
    EXPECT_EQ(log, (std::vector<std::string>{"newer H", "older H", "newer \x1b"}));

    newer.reset();
    backend.pressKey(KeyCodes::digit3);
    EXPECT_EQ(log.back(), "older 3");
}

}  // namespace
}  // namespace contract
