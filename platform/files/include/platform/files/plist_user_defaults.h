#pragma once

// User defaults kept in one XML property-list file. The file is read once, when the object
// is made; every change rewrites it whole and atomically (the file 0600, a missing folder
// made 0700). A damaged file reads as empty and is replaced at the next write. Values of
// types the program never asks for (numbers, dates, dictionaries...) are carried over
// unchanged when the file is rewritten. Without a file the values live in memory only.
// A file that cannot be read or written leaves a line under "nimbra.settings". Main thread
// only.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/user_defaults.h"

namespace platform::files {

class PlistUserDefaults final : public UserDefaults {
public:
    explicit PlistUserDefaults(std::optional<std::filesystem::path> file);
    ~PlistUserDefaults() override;
    PlistUserDefaults(const PlistUserDefaults&) = delete;
    PlistUserDefaults& operator=(const PlistUserDefaults&) = delete;

    const std::optional<std::filesystem::path>& file() const;

    bool hasObject(std::string_view key) const override;
    std::optional<bool> boolForKey(std::string_view key) const override;
    std::optional<Data> dataForKey(std::string_view key) const override;
    std::optional<std::string> stringForKey(std::string_view key) const override;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const override;

    void setBool(std::string_view key, bool value) override;
    void setData(std::string_view key, const Data& value) override;
    void setString(std::string_view key, std::string_view value) override;
    void setStringArray(std::string_view key, const std::vector<std::string>& value) override;
    void removeObject(std::string_view key) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::files
