// A process killed at any point never leaves a history that loads torn, nor image files
// behind: a child adds texts and images to a store and is killed with SIGKILL at random
// points, hundreds of times; after each kill a new store over the same folder must load the
// list as it was before the change in flight or after it, every image file a clip names must
// be whole, no other file and no temporary file may stay behind. A second test kills the
// child at each step of a capture and of a clear exactly, at the system call that would
// take the step.

#include <csignal>
#include <cstdio>
#include <random>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>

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

// Every third change is an image, taken in as a capture does (its file written first, then
// listed), every eleventh a clear; the others are texts. The child reports each change once it
// has returned, through the pipe, and goes on until it is killed.
[[noreturn]] void changeUntilKilled(const fs::path& base, int run, int reportFd)
{
    HistoryStore store(base);
    for (int op = 0;; ++op) {
        if (op % 11 == 10) {
            store.clear();
        } else if (op % 3 == 2) {
            const Bytes bytes = png(label(run, op));
            if (auto hash = HistoryStore::writeImageFile(store.imagesDir(), bytes))
                store.addWrittenImage(*hash, bytes, op, run);
        } else {
            store.add(label(run, op));
        }
        const char done = 1;
        if (::write(reportFd, &done, 1) != 1)
            ::_exit(1);
    }
}

// The image folder's entries, and the files the history names.
std::set<std::string> imageFolder(const fs::path& base)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base / "images"))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> namedImages(const HistoryStore& store)
{
    std::set<std::string> names;
    for (const ClipItem& clip : store.items())
        if (clip.imageFile)
            names.insert(*clip.imageFile);
    return names;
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
        volatile int spin = std::uniform_int_distribution<int>(0, 300000)(random);
        while (spin > 0)
            spin = spin - 1;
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
        EXPECT_EQ(imageFolder(base), namedImages(store));
    }
    RecordProperty("kills", kills);
    RecordProperty("clipsChecked", static_cast<int>(clipsChecked));
    std::printf("crash consistency: %d kills, %zu clips and %zu images checked\n", kills, clipsChecked, imagesChecked);
}

// From here on the process dies at the first of these system calls, before it runs: killed
// exactly where a change would take its next step.
void dieAtNext(std::initializer_list<long> calls)
{
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(2);
}

void removing() { dieAtNext({SYS_unlink, SYS_unlinkat}); }
void renaming() { dieAtNext({SYS_rename, SYS_renameat, SYS_renameat2}); }

// A capture as the clipboard monitor makes one: the file is written away from the store, then
// the clip is listed.
void capture(HistoryStore& store, const std::string& tag, const std::function<void()>& between = [] {})
{
    const Bytes bytes = png(tag);
    const auto hash = HistoryStore::writeImageFile(store.imagesDir(), bytes);
    if (!hash)
        ::_exit(3);
    between();
    store.addWrittenImage(*hash, bytes, 4, 3);
}

TEST(CrashConsistency, AKillAtEachStepOfACaptureOrAClearLeavesOnlyTheImagesTheHistoryNames)
{
    struct Case {
        const char* step;
        std::function<void(HistoryStore&)> before;  // what the history holds first
        std::function<void(HistoryStore&)> killed;  // the change the process dies in
        std::size_t clipsAfter;
        bool leavesAFileNoClipNames;
    };
    const auto threeImages = [](HistoryStore& store) {
        for (const char* tag : {"a", "b", "c"})
            capture(store, tag);
    };
    const Case cases[] = {
        {"while the captured image's file is written", threeImages,
         [](HistoryStore& store) {
             renaming();
             capture(store, "new");
         },
         3, false},
        {"after the captured image's file is written, before its clip is listed", threeImages,
         [](HistoryStore& store) { capture(store, "new", renaming); }, 3, true},
        {"while a clear writes the empty list", threeImages,
         [](HistoryStore& store) {
             renaming();
             store.clear();
         },
         3, false},
        {"after a clear wrote the empty list, before the files are removed", threeImages,
         [](HistoryStore& store) {
             removing();
             store.clear();
         },
         0, true},
        {"after a trim wrote the list, before the trimmed image is removed",
         [&](HistoryStore& store) {
             threeImages(store);
             for (int i = 0; i < 7; ++i)
                 store.add("text " + std::to_string(i));
         },
         [](HistoryStore& store) {
             removing();
             store.add("the eleventh");
         },
         10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        testsupport::TempFolder folder;
        const fs::path base = folder.path() / "Ravix";
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HistoryStore store(base);
            c.before(store);
            c.killed(store);
            ::_exit(0);  // not reached: the change dies on its way
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        // What the kill left: files the history on disk does not name, or none.
        const auto onDisk = ClipJson::decodeList(testsupport::readFile(base / "history.json"));
        ASSERT_TRUE(onDisk);
        std::set<std::string> leftOver;
        for (const auto& name : imageFolder(base))
            if (name[0] != '.' && std::none_of(onDisk->begin(), onDisk->end(), [&](const ClipItem& clip) {
                    return clip.imageFile == name;
                }))
                leftOver.insert(name);
        EXPECT_EQ(!leftOver.empty(), c.leavesAFileNoClipNames);

        HistoryStore restarted(base);
        EXPECT_EQ(restarted.items().size(), c.clipsAfter);
        EXPECT_EQ(imageFolder(base), namedImages(restarted));
        for (const ClipItem& clip : restarted.items())
            if (clip.isImage()) {
                EXPECT_EQ(HistoryStore::imageHash(restarted.imageData(clip).value_or(Bytes{})), clip.imageHash);
            }
        EXPECT_EQ(testsupport::hiddenFiles(base), std::vector<std::string>{});
    }
}

}  // namespace
