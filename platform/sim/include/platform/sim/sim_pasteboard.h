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
    // Answers at once, unless reads are held.
    void readContents(const ContentsRequest& request, std::function<void(Contents)> done) override;

    // Makes readContents answer later, as an owner that is slow to hand its contents over
    // does: each read takes the contents as they are when asked for, and its answer waits
    // until released. Released answers come in the order asked.
    void holdReads() { holdingReads_ = true; }
    void releaseReads();
    std::size_t heldReads() const { return held_.size(); }

private:
    struct Representation {
        std::string type;
        std::optional<Bytes> data;  // absent: declared, not yet set
    };

    Representation& representation(std::string_view type);

    std::int64_t changeCount_ = 0;
    std::vector<Representation> contents_;
    bool holdingReads_ = false;
    std::vector<std::pair<Contents, std::function<void(Contents)>>> held_;
};

}  // namespace platform::sim
