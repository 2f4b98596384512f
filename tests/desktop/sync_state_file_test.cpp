// The sync state's writes over the real main loop and its background threads: whichever write
// finishes last, "sync-state.json" ends with the newest state, also when the sync goes while
// the write of its last cycle is still under way.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "core/support/cloud_sync_test_peer.h"
#include "platform/cloud/sync_engine_state.h"
#include "platform/linux/main_loop_scheduler.h"
#include "ravix/cloud_identity.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"

namespace {

using namespace ravix;
using platform::cloud::PendingRecordZoneChange;
using platform::cloud::SyncEngineState;

TEST(SyncStateFile, EndsWithTheNewestStateWhicheverWriteFinishesLast)
{
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application(argc, argv);
    testsupport::TempFolder data;
    testsupport::TempFolder cloud;
    auto scheduler = platform::linux_desktop::makeMainLoopScheduler();
    std::vector<PendingRecordZoneChange> newest;
    {
        HistoryStore store(data.path(), [&] { return scheduler->now(); });
        CloudSync sync(store, *scheduler, CloudIdentity::container(*scheduler, {cloud.path()}));
        // Each cycle's end starts a background write; the next change and cycle follow at once.
        for (int i = 0; i < 20; ++i) {
            store.add("clip " + std::to_string(i));
            QEventLoop loop;
            sync.onStatusChange = [&] { loop.quit(); };
            auto guard = scheduler->scheduleAfter(60, [&] { loop.quit(); });
            sync.syncNow();
            loop.exec();
            guard->cancel();
            ASSERT_EQ(sync.lastError(), std::nullopt);
        }
        store.add("last");
        // The engine reports the queued save (and the trimmed clip's deletion) on the loop's
        // next turn.
        QCoreApplication::processEvents();
        newest = CloudSyncTestPeer(sync).engine().state().pendingRecordZoneChanges();
        ASSERT_FALSE(newest.empty());
    }
    scheduler.reset();  // waits for the writes still under way

    const auto saved =
        SyncEngineState::Serialization::decode(testsupport::readFile(data.path() / "sync-state.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(SyncEngineState(saved).pendingRecordZoneChanges(), newest);
}

}  // namespace
