#pragma once

// The program's information file: values its build sets, read by key.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The text under key; absent when the key is missing or its value is not a text.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
};

}  // namespace platform
