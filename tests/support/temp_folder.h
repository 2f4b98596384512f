#pragma once

// A fresh private folder for one test, removed with everything in it when the test ends (also
// when a test took its permissions away).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempFolder final {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Test-side file access, independent of the code under test.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view content);
// The names of hidden entries anywhere below the folder: temporary files of atomic writes.
std::vector<std::string> hiddenFiles(const std::filesystem::path& folder);

}  // namespace testsupport
