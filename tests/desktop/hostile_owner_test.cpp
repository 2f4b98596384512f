// Clipboard owners that misbehave, on a real X11 desktop: one that never answers, one that
// offers ten thousand targets, ones that stall or die halfway through handing a copy over, and
// ones that mark a password as such but will not say so. None of them may hold the program's
// main loop, none may keep a later copy from being recorded, and no marked password may be.

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "desktop/support/main_loop_gaps.h"
#include "desktop/support/monitor_on_the_desktop.h"

using namespace platform;

namespace {

// One misbehaving owner, started with its arguments; killed when the test ends.
class HostileOwner {
public:
    explicit HostileOwner(const QStringList& arguments)
    {
        process_.start(QString::fromStdString(testsupport::builtProgram("nimbra_hostile_owner").string()), arguments);
        QElapsedTimer elapsed;
        elapsed.start();
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine() && elapsed.elapsed() < 10000) {
            testsupport::runLoopOnce(10);
        }
        owns_ = process_.canReadLine() && process_.readLine().trimmed() == "owned";
    }
    ~HostileOwner()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool owns() const { return owns_; }

private:
    QProcess process_;
    bool owns_ = false;
};

class HostileOwners : public testsupport::MonitorOnTheDesktop {
protected:
    void SetUp() override
    {
        MonitorOnTheDesktop::SetUp();
        if (IsSkipped())
            return;
        notes = backend->launchPeer("org.example.Notes", {{}});
    }

    std::vector<std::string> recorded() const
    {
        std::vector<std::string> texts;
        for (const auto& clip : store->items())
            texts.push_back(clip.text);
        return texts;
    }

    Pid notes = 0;
};

// The owner takes the clipboard, the monitor looks at it, and the user then copies in another
// program: that copy is recorded soon after, and the main loop never stops for long meanwhile.
TEST_F(HostileOwners, NoneHoldsTheMainLoopOrKeepsALaterCopyFromBeingRecorded)
{
    const struct {
        QStringList owner;
        std::vector<std::string> recordedBefore;  // what the owner's own offer adds to the history
        // Whether the user copies again while the program still waits on the owner; else only
        // once the program is done with the owner's offer (once another program owns the
        // clipboard, what the owner before it held cannot be asked for).
        bool copiesMeanwhile = false;
    } cases[] = {
        {{"silent"}, {}},
        {{"targets", "10000"}, {"many targets"}},
        {{"stall", "UTF8_STRING"}, {}},
        {{"die", "UTF8_STRING"}, {}},
        {{"stall", "image/png"}, {}, true},
        {{"die", "image/png"}, {}, true},
        {{"marker", "refuse"}, {}},
        {{"marker", "silent"}, {}},
        {{"marker", "secret\\n"}, {}},
    };
    auto& pasteboard = backend->desktop().pasteboard();
    for (const auto& attack : cases) {
        SCOPED_TRACE(attack.owner.join(' ').toStdString());
        store->clear();
        testsupport::MainLoopGaps gaps;
        const auto before = pasteboard.changeCount();
        HostileOwner owner(attack.owner);
        ASSERT_TRUE(owner.owns());
        // Whenever the poll comes round, it looks at the owner's offer.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return pasteboard.changeCount() > before; }, 5000));
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return monitor->lastChangeCount() == pasteboard.changeCount(); }, 20000));
        if (!attack.copiesMeanwhile) {
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return monitor->pendingCaptures() == 0; }, 20000));
        }

        backend->peerCopies(notes, "later");
        QElapsedTimer sinceCopy;
        sinceCopy.start();
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return !store->items().empty() && store->items().front().text == "later"; }, 20000))
            << "the later copy was not recorded";
        const double recordedAfter = sinceCopy.elapsed() / 1000.0;
        auto expected = attack.recordedBefore;
        expected.insert(expected.begin(), "later");
        EXPECT_EQ(recorded(), expected);
        const double longest = gaps.takeLongest();
        EXPECT_LT(longest, 0.1) << "the main loop was held for " << longest << " s";
        EXPECT_LT(recordedAfter, 2.5) << "the later copy waited " << recordedAfter << " s";
        std::cout << "[ figures  ] " << attack.owner.join(' ').toStdString() << ": longest main-loop gap " << longest
                  << " s, later copy recorded after " << recordedAfter << " s" << std::endl;
    }
}

}  // namespace
