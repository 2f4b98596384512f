#include "ravix/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

using namespace ravix;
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

TEST(AtomicFile, FoldersAreMadePrivateAndExistingOnesLeftAlone)
{
    testsupport::TempFolder folder;
    const fs::path nested = folder.path() / "a" / "b";
    EXPECT_FALSE(AtomicFile::createPrivateDirectories(nested));
    EXPECT_EQ(mode(folder.path() / "a"), 0700u);
    EXPECT_EQ(mode(nested), 0700u);

    fs::permissions(nested, fs::perms(0750));
    EXPECT_FALSE(AtomicFile::createPrivateDirectories(nested));
    EXPECT_EQ(mode(nested), 0750u);

    writeFile(folder.path() / "file", "x");
    EXPECT_TRUE(AtomicFile::createPrivateDirectories(folder.path() / "file"));
    EXPECT_TRUE(AtomicFile::createPrivateDirectories(folder.path() / "file" / "below"));
}

TEST(AtomicFile, WriteReplacesWholeAndPrivately)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "data.json";
    writeFile(file, "an older and much longer content");
    fs::permissions(file, fs::perms(0644));

    EXPECT_FALSE(AtomicFile::write(file, std::string_view("new")));

    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(entries(folder.path()), 1u);
    auto back = AtomicFile::read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "new");
}

TEST(AtomicFile, FailedWriteLeavesNothingBehind)
{
    testsupport::TempFolder folder;
    // The target is a folder: the temporary file is written, but cannot take its place.
    fs::create_directories(folder.path() / "taken");
    EXPECT_TRUE(AtomicFile::write(folder.path() / "taken", std::string_view("x")));
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken"));
    EXPECT_EQ(entries(folder.path()), 1u);

    EXPECT_TRUE(AtomicFile::write(folder.path() / "missing" / "file", std::string_view("x")));
    EXPECT_EQ(AtomicFile::read(folder.path() / "missing" / "file"), std::nullopt);
    EXPECT_EQ(AtomicFile::read(folder.path() / "taken"), std::nullopt);

    // A pipe without a writer would block a plain open for good.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(AtomicFile::read(folder.path() / "pipe"), std::nullopt);
}

}  // namespace
