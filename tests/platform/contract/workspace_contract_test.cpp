#include <algorithm>

#include <gmock/gmock.h>

#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class WorkspaceContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(WorkspaceContract, Backends, BackendNames);

TYPED_TEST(WorkspaceContract, ActivationReachesTheFrontAndItsObservers)
{
    auto& backend = this->backend();
    Workspace& workspace = backend.workspace();
    const Pid first = backend.launchPeer("com.example.First", {{}});
    const Pid second = backend.launchPeer("com.example.Second", {{}});
    backend.clickPeerField(first, 0);

    const auto running = workspace.runningApplications();
    auto listed = std::find_if(running.begin(), running.end(),
                               [&](const RunningApplication& app) { return app.processIdentifier == second; });
    ASSERT_NE(listed, running.end());
    EXPECT_EQ(listed->bundleIdentifier, "com.example.Second");
    EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](const RunningApplication& app) {
        return app.processIdentifier == workspace.ownProcessIdentifier();
    }));

    std::vector<Pid> activated;
    std::optional<Subscription> observation =
        workspace.observeActivations([&](const RunningApplication& app) { activated.push_back(app.processIdentifier); });
    EXPECT_TRUE(workspace.activate(*listed));
    backend.settleWithFront(second);
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, second);
    EXPECT_THAT(activated, ::testing::ElementsAre(second));

    // Activating the application already in front changes nothing; a cancelled observer
    // hears nothing more.
    EXPECT_TRUE(workspace.activate(*listed));
    backend.settle();
    observation.reset();
    backend.clickPeerField(first, 0);
    EXPECT_THAT(activated, ::testing::ElementsAre(second));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, first);

    // An application that has quit cannot be activated.
    backend.quitPeer(second);
    EXPECT_FALSE(workspace.activate(*listed));
}

}  // namespace
}  // namespace contract
