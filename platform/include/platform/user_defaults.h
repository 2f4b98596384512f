#pragma once

// The user's settings: typed values by key, read once when a defaults object is made and
// written through on every change. A read answers only for the type asked: a key that is
// missing or holds a value of another type reads as absent. Values of types the program
// never asks for stay stored as they are. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class UserDefaults {
public:
    using Data = std::vector<std::uint8_t>;

    virtual ~UserDefaults() = default;

    // True when the key holds a value of any type.
    virtual bool hasObject(std::string_view key) const = 0;

    virtual std::optional<bool> boolForKey(std::string_view key) const = 0;
    virtual std::optional<Data> dataForKey(std::string_view key) const = 0;
    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;
    // Absent unless the value is an array whose every element is a string.
    virtual std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const = 0;

    // Each change replaces whatever the key held and is written through at once; a failed
    // write leaves the value in memory, where it stays authoritative.
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setData(std::string_view key, const Data& value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setStringArray(std::string_view key, const std::vector<std::string>& value) = 0;
    virtual void removeObject(std::string_view key) = 0;
};

// Hands out defaults objects: the program's standard defaults, always there, and the
// defaults of a named suite (such as the app group's), which may not be available.
class UserDefaultsSuites {
public:
    virtual ~UserDefaultsSuites() = default;

    // The same object on every call.
    virtual std::shared_ptr<UserDefaults> standard() = 0;

    // The suite's defaults, or nullopt when none can be made for that name. Never holds null.
    virtual std::optional<std::shared_ptr<UserDefaults>> suite(std::string_view name) = 0;
};

}  // namespace platform
