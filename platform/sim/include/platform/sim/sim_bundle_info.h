#pragma once

// The simulated information file: whatever values the test puts in it, texts or not.

#include <map>
#include <string>
#include <variant>

#include "platform/bundle_info.h"

namespace platform::sim {

class SimBundleInfo final : public BundleInfo {
public:
    using Value = std::variant<std::string, double, bool>;

    std::optional<std::string> string(std::string_view key) const override;

    void set(std::string key, Value value) { values_.insert_or_assign(std::move(key), std::move(value)); }
    void remove(std::string_view key);

private:
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace platform::sim
