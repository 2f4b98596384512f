// Three devices over one cloud database under random interleavings of copies, clears,
// deletions, sign-out and sign-in, and injected failures (network, whole-operation errors,
// conflicts, a deleted zone, a damaged state file). Once the faults stop and each device has
// synced twice, the three histories are equal and every clip copied since is on all three.

#include <random>

#include <gtest/gtest.h>

#include "core/support/sync_device.h"
#include "platform/cloud/cloud_error.h"
#include "support/temp_folder.h"

using namespace ravix;
using namespace testsupport;
using platform::cloud::CloudConfiguration;
using platform::cloud::ErrorCode;
using platform::sim::SimScheduler;

namespace {

constexpr int runs = 8;
constexpr int stepsPerRun = 60;

struct Clip {
    std::string id;
    std::string text;
    double date;
    friend bool operator==(const Clip&, const Clip&) = default;
};

std::vector<Clip> history(SyncDevice& device)
{
    std::vector<Clip> clips;
    for (const ClipItem& clip : device.store().items())
        clips.push_back({clip.id.toString(), clip.text, clip.date});
    return clips;
}

class ThreeDevices {
public:
    explicit ThreeDevices(unsigned seed) : random(seed) {}

    void step(int n)
    {
        SyncDevice& device = *devices[pick(3)];
        scheduler.advance(1);
        switch (pick(12)) {
        case 0: case 1: case 2:
            device.store().add("copy " + std::to_string(n));
            break;
        case 3:
            // The same text on another device: the newer clip must win everywhere.
            device.store().add("shared " + std::to_string(pick(4)));
            break;
        case 4:
            if (pick(3) == 0)
                device.store().clear();
            else if (!device.store().items().empty())
                device.store().deleteClip(device.store().items()[pick(device.store().items().size())].id);
            break;
        case 5: case 6:
            device.cycle();
            break;
        case 7:
            device.faults().setUnreachable(pick(2) == 0);
            device.cycle();
            break;
        case 8:
            device.faults().failNextFetch(ErrorCode::internalError);
            device.faults().failNextSend(ErrorCode::serviceUnavailable);
            device.cycle();  // the fetch fails; the send fails in the next cycle
            device.cycle();
            break;
        case 9:
            // A conflict or a deleted zone on the save of a fresh clip.
            if (reachable(device)) {
                device.store().add("contested " + std::to_string(n));
                device.faults().failNextSave(
                    CloudSync::recordID(device.store().items()[0].id),
                    pick(2) == 0 ? ErrorCode::serverRecordChanged : ErrorCode::zoneNotFound);
                device.cycle();
            }
            break;
        case 10:
            device.container().setConfigurationForTesting(CloudConfiguration{});  // signed out
            device.cycle();
            break;
        case 11:
            // Quit, damage the state file, launch (signed in again).
            device.quit();
            writeFile(device.dataFolder() / (pick(2) == 0 ? "sync-state.json" : "sync-records.plist"),
                      pick(2) == 0 ? "{\"version\":1,\"device\":" : "");
            device.launch();
            break;
        }
    }

    // The faults stop: every device is reachable and signed in.
    void heal()
    {
        for (auto& device : devices) {
            device->faults().setUnreachable(false);
            device->quit();
            device->launch();
        }
    }

    void syncTwice()
    {
        for (int round = 0; round < 2; ++round)
            for (auto& device : devices)
                device->cycle();
    }

    TempFolder cloud;
    SimScheduler scheduler;
    std::vector<std::unique_ptr<SyncDevice>> devices = [this] {
        std::vector<std::unique_ptr<SyncDevice>> made;
        for (int i = 0; i < 3; ++i)
            made.push_back(std::make_unique<SyncDevice>(scheduler, cloud.path()));
        return made;
    }();

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    static bool reachable(SyncDevice& device) { return device.container().privateDatabase() != nullptr; }

    std::mt19937 random;
};

TEST(CloudSyncUnderFaults, ThreeDevicesAgreeOnceTheFaultsStop)
{
    std::size_t clipsChecked = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("seed " + std::to_string(run));
        ThreeDevices world(static_cast<unsigned>(run));
        for (int n = 0; n < stepsPerRun; ++n)
            world.step(n);
        world.heal();
        world.syncTwice();

        // Copies after the faults: one per device, all expected on every device.
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < world.devices.size(); ++i) {
            world.scheduler.advance(1);
            expected.push_back("after the faults " + std::to_string(i));
            world.devices[i]->store().add(expected.back());
        }
        world.syncTwice();

        const auto first = history(*world.devices[0]);
        for (auto& device : world.devices) {
            EXPECT_EQ(history(*device), first);
            EXPECT_TRUE(device->pending().empty());
            EXPECT_EQ(device->sync().lastError(), std::nullopt);
        }
        for (const std::string& text : expected)
            EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const Clip& clip) { return clip.text == text; }))
                << text;
        clipsChecked += first.size() * world.devices.size();
    }
    std::printf("three devices: %d runs of %d steps, %zu clips compared\n", runs, stepsPerRun, clipsChecked);
}

}  // namespace
