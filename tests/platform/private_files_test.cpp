#include "platform/files/private_files.h"

#include <sys/stat.h>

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
    EXPECT_FALSE(PrivateFiles::createFolder(nested));
    EXPECT_EQ(mode(folder.path() / "a"), 0700u);
    EXPECT_EQ(mode(nested), 0700u);

    fs::permissions(nested, fs::perms(0750));
    EXPECT_FALSE(PrivateFiles::createFolder(nested));
    EXPECT_EQ(mode(nested), 0750u);

    writeFile(folder.path() / "file", "x");
    EXPECT_TRUE(PrivateFiles::createFolder(folder.path() / "file"));
    EXPECT_TRUE(PrivateFiles::createFolder(folder.path() / "file" / "below"));
}

TEST(PrivateFiles, WriteReplacesWholeAndPrivately)
{
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "data.json";
    writeFile(file, "an older and much longer content");
    fs::permissions(file, fs::perms(0644));

    EXPECT_FALSE(PrivateFiles::writeAtomically(file, std::string_view("new")));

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
    EXPECT_TRUE(PrivateFiles::writeAtomically(folder.path() / "taken", std::string_view("x")));
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken"));
    EXPECT_EQ(entries(folder.path()), 1u);

    EXPECT_TRUE(PrivateFiles::writeAtomically(folder.path() / "missing" / "file", std::string_view("x")));
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "missing" / "file"), std::nullopt);
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "taken"), std::nullopt);

    // A pipe without a writer would block a plain open for good.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(PrivateFiles::readBytes(folder.path() / "pipe"), std::nullopt);
}

}  // namespace
