// A process killed at any point never leaves a history that loads torn: a child adds texts
// and images to a store and is killed with SIGKILL at random points, hundreds of times; after
// each kill a new store over the same folder must load the list as it was before the change
// in flight or after it, every image file a clip names must be whole, and no temporary file
// may stay behind.

#include <csignal>
#include <cstdio>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ravix/history_store.h"
#include "support/temp_folder.h"

using namespace ravix;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kills = 200;

Bytes png(const std::string& tag)
{
    std::string content = "\x89PNG\r\n\x1a\n" + tag;
    content.resize(content.size() + 3000 + tag.size() * 97 % 5000, 'p');
    return Bytes(content.begin(), content.end());
}

std::string label(int run, int op)
{
    return std::to_string(run) + ":" + std::to_string(op);
}

// Every third change is an image; the others are texts. The child reports each change once it
// has returned, through the pipe, and goes on until it is killed.
[[noreturn]] void changeUntilKilled(const fs::path& base, int run, int reportFd)
{
    HistoryStore store(base);
    for (int op = 0;; ++op) {
        if (op % 3 == 2)
            store.addImage(png(label(run, op)), op, run);
        else
            store.add(label(run, op));
        const char done = 1;
        if (::write(reportFd, &done, 1) != 1)
            ::_exit(1);
    }
}

bool isChange(const ClipItem& clip, int run, int op)
{
    if (op < 0)
        return false;
    return clip.isImage() ? clip.imageHash == HistoryStore::imageHash(png(label(run, op))) : clip.text == label(run, op);
}

TEST(CrashConsistency, KilledWriterLeavesAWholeHistory)
{
    testsupport::TempFolder folder;
    const fs::path base = folder.path() / "Ravix";
    std::mt19937 random(20261217);
    std::size_t clipsChecked = 0;
    std::size_t imagesChecked = 0;

    for (int run = 0; run < kills; ++run) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            changeUntilKilled(base, run, pipeFds[1]);
        }
        ::close(pipeFds[1]);

        // Let a random number of changes finish, then kill at a random moment of the next.
        const int waitFor = std::uniform_int_distribution<int>(0, 4)(random);
        int reported = 0;
        char done = 0;
        while (reported < waitFor && ::read(pipeFds[0], &done, 1) == 1)
            ++reported;
        for (volatile int spin = std::uniform_int_distribution<int>(0, 300000)(random); spin > 0; --spin) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(pipeFds[0], &done, 1) == 1)
            ++reported;
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run;

        SCOPED_TRACE("run " + std::to_string(run) + ", changes reported " + std::to_string(reported));
        HistoryStore store(base);
        ASSERT_FALSE(fs::exists(base / "history.json.damaged")) << "the file loaded torn";
        EXPECT_LE(store.items().size(), HistoryStore::capacity);
        // The newest clip is the last change reported or the one in flight after it; before
        // the first change of this run it is one of an earlier run.
        if (!store.items().empty()) {
            const ClipItem& newest = store.items().front();
            const bool fromThisRun = isChange(newest, run, reported - 1) || isChange(newest, run, reported);
            EXPECT_TRUE(fromThisRun || (reported == 0 && newest.text.rfind(std::to_string(run) + ":", 0) != 0))
                << newest.text;
        }
        for (const ClipItem& clip : store.items()) {
            ++clipsChecked;
            if (!clip.isImage())
                continue;
            auto image = store.imageData(clip);
            ASSERT_TRUE(image) << clip.text;
            EXPECT_EQ(HistoryStore::imageHash(*image), clip.imageHash);
            ++imagesChecked;
        }
        EXPECT_EQ(testsupport::hiddenFiles(base), std::vector<std::string>{});
    }
    RecordProperty("kills", kills);
    RecordProperty("clipsChecked", static_cast<int>(clipsChecked));
    std::printf("crash consistency: %d kills, %zu clips and %zu images checked\n", kills, clipsChecked, imagesChecked);
}

}  // namespace
