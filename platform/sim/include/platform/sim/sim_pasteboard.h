#pragma once

// The simulated general pasteboard: representations by type, in the writer's order, and a
// change count that every write raises. Shared by every simulated application and the
// program, as the real one is.

#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace platform::sim {

class SimPasteboard final : public Pasteboard {
public:
    SimPasteboard() = default;
    SimPasteboard(const SimPasteboard&) = delete;
    SimPasteboard& operator=(const SimPasteboard&) = delete;

    std::int64_t changeCount() const override { return changeCount_; }
    std::vector<std::string> types() const override;
    std::optional<std::string> string() const override;
    std::optional<Bytes> data(std::string_view type) const override;
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<std::string>& types) override;
    bool setString(std::string_view text) override;
    bool setData(const Bytes& data, std::string_view type) override;
    std::optional<Image> readImage() const override;

private:
    struct Representation {
        std::string type;
        std::optional<Bytes> data;  // absent: declared, not yet set
    };

    Representation& representation(std::string_view type);

    std::int64_t changeCount_ = 0;
    std::vector<Representation> contents_;
};

}  // namespace platform::sim
