#include "platform/files/private_files.h"

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace PrivateFiles = platform::files::PrivateFiles;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

unsigned mode(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(PrivateFiles, FoldersAreMadePrivateAndExistingOnesLeftAlone)
{
    testsupport::TempFolder folder;
    const fs::path nested = folder.path() / "a" / "b";
    EXPECT_TRUE(PrivateFiles::createFolder(nested).ok());
    EXPECT_EQ(mode(folder.path() / "a"), 0700u);
    EXPECT_EQ(mode(nested), 0700u);

    fs::permissions(nested, fs::perms(0750));
    EXPECT_TRUE(PrivateFiles::createFolder(nested).ok());
    EXPECT_EQ(mode(nested), 0750u);

    writeFile(folder.path() / "file", "x");
    EXPECT_FALSE(PrivateFiles::createFolder(folder.path() / "file").ok());
    EXPECT_FALSE(PrivateFiles::createFolder(folder.path() / "file" / "below").ok());
}

TEST(PrivateFiles, WriteReplacesWholeAndPrivately)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "data.json";
    writeFile(file, "an older and much longer content");
    fs::permissions(file, fs::perms(0644));

    EXPECT_TRUE(PrivateFiles::writeAtomically(file, std::string_view("new")).ok());

    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(entries(folder.path()), 1u);
    auto back = PrivateFiles::readBytes(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "new");
}

TEST(PrivateFiles, FailedWriteLeavesNothingBehind)
{
    testsupport::TempFolder folder;
    // The target is a folder: the temporary file is written, but cannot take its place.
    fs::create_directories(folder.path() / "taken");
    EXPECT_FALSE(PrivateFiles::writeAtomically(folder.path() / "taken", std::string_view("x")).ok());
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken"));
    EXPECT_EQ(entries(folder.path()), 1u);

    EXPECT_FALSE(PrivateFiles::writeAtomically(folder.path() / "missing" / "file", std::string_view("x")).ok());
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "missing" / "file"), std::nullopt);
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "taken"), std::nullopt);

    // A pipe without a writer would block a plain open for good.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "pipe"), std::nullopt);
}

TEST(PrivateFiles, WriteThatFailsPartWayKeepsTheOldFile)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "history.json";
    writeFile(file, "old content");
    const std::string large(1 << 20, 'n');

    // A file-size limit stops the write after its first bytes, as a full disk would.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written = PrivateFiles::writeAtomically(file, large);
        ::_exit(!written.ok() && written.error() == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure is reported";
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(entries(folder.path()), 1u) << "no temporary file stays behind";
}

TEST(PrivateFiles, ReadsStopAtTheSizeLimit)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "data";
    writeFile(file, "twelve bytes");
    EXPECT_EQ(PrivateFiles::readAll(file, 12), "twelve bytes");
    EXPECT_EQ(PrivateFiles::readAll(file, 11), std::nullopt);
    fs::resize_file(file, std::uintmax_t{1} << 40);  // sparse
    EXPECT_EQ(PrivateFiles::readBytes(file), std::nullopt);
}

TEST(PrivateFiles, SetAsideKeepsEveryEarlierFile)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "settings.plist";
    for (const char* content : {"one", "two", "three"}) {
        writeFile(file, content);
        fs::permissions(file, fs::perms(0644));
        EXPECT_TRUE(PrivateFiles::setAside(file).ok());
        EXPECT_TRUE(PrivateFiles::isMissing(file));
    }
    EXPECT_EQ(readFile(folder.path() / "settings.plist.damaged"), "one");
    EXPECT_EQ(readFile(folder.path() / "settings.plist.damaged-2"), "two");
    EXPECT_EQ(readFile(folder.path() / "settings.plist.damaged-3"), "three");
    EXPECT_EQ(mode(folder.path() / "settings.plist.damaged-3"), 0600u);
    EXPECT_FALSE(PrivateFiles::setAside(file).ok()) << "nothing to set aside";
    EXPECT_FALSE(PrivateFiles::isMissing(folder.path()));
}

TEST(PrivateFiles, OverwriteInPlaceCutsToTheNewLength)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "history.json";
    writeFile(file, "[\"a long old list\"]");
    EXPECT_TRUE(PrivateFiles::overwriteInPlace(file, "[]").ok());
    EXPECT_EQ(readFile(file), "[]");
    EXPECT_FALSE(PrivateFiles::overwriteInPlace(folder.path() / "missing", "[]").ok());
    fs::create_symlink(file, folder.path() / "link");
    EXPECT_FALSE(PrivateFiles::overwriteInPlace(folder.path() / "link", "x").ok()) << "links are not followed";
    EXPECT_EQ(readFile(file), "[]");
}

}  // namespace
