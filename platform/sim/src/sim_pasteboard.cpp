#include "platform/sim/sim_pasteboard.h"

#include <algorithm>
#include <array>

#include "platform/base/utf8.h"
#include "platform/qt/image_codec.h"

namespace platform::sim {

std::vector<std::string> SimPasteboard::types() const
{
    std::vector<std::string> types;
    for (const auto& representation : contents_)
        types.push_back(representation.type);
    return types;
}

std::optional<std::string> SimPasteboard::string() const
{
    auto bytes = data(PasteboardType::string);
    if (!bytes)
        return std::nullopt;
    // Whoever wrote it, readers get valid UTF-8.
    return Utf8::repair(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<Bytes> SimPasteboard::data(std::string_view type) const
{
    auto it = std::find_if(contents_.begin(), contents_.end(), [&](const auto& r) { return r.type == type; });
    if (it == contents_.end())
        return std::nullopt;
    return it->data;
}

void SimPasteboard::readContents(const ContentsRequest& request, std::function<void(Contents)> done)
{
    // After a held read, later ones wait too, so that answers keep their order.
    if (!holdingReads_ && held_.empty()) {
        Pasteboard::readContents(request, std::move(done));
        return;
    }
    Pasteboard::readContents(request, [&](Contents contents) { held_.emplace_back(std::move(contents), std::move(done)); });
}

void SimPasteboard::releaseReads()
{
    holdingReads_ = false;
    auto held = std::move(held_);
    held_.clear();
    for (auto& [contents, done] : held)
        done(std::move(contents));
}

std::int64_t SimPasteboard::clearContents()
{
    contents_.clear();
    return ++changeCount_;
}

std::int64_t SimPasteboard::declareTypes(const std::vector<std::string>& types)
{
    contents_.clear();
    for (const auto& type : types) {
        if (std::none_of(contents_.begin(), contents_.end(), [&](const auto& r) { return r.type == type; }))
            contents_.push_back({type, std::nullopt});
    }
    return ++changeCount_;
}

SimPasteboard::Representation& SimPasteboard::representation(std::string_view type)
{
    auto it = std::find_if(contents_.begin(), contents_.end(), [&](const auto& r) { return r.type == type; });
    if (it != contents_.end())
        return *it;
    return contents_.emplace_back(Representation{std::string(type), std::nullopt});
}

bool SimPasteboard::setString(std::string_view text)
{
    representation(PasteboardType::string).data = Bytes(text.begin(), text.end());
    ++changeCount_;
    return true;
}

bool SimPasteboard::setData(const Bytes& data, std::string_view type)
{
    representation(type).data = data;
    ++changeCount_;
    return true;
}

std::optional<Image> SimPasteboard::readImage() const
{
    for (const auto& representation : contents_) {
        if (!representation.data
            || std::find(PasteboardType::images.begin(), PasteboardType::images.end(), representation.type)
                   == PasteboardType::images.end())
            continue;
        if (auto image = ImageCodec::decode(*representation.data))
            return image;
    }
    return std::nullopt;
}

}  // namespace platform::sim
