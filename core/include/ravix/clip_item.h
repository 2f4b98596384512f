#pragma once

// One history entry: a plain value, copied on assignment. Also its keyed JSON form (the
// element of "history.json") and its one-line preview.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ravix/clip_kind.h"
#include "ravix/uuid.h"

namespace ravix {

struct ClipItem {
    Uuid id;
    std::string text;
    ClipKind kind = ClipKind::text;
    double date = 0;  // seconds since 2001-01-01 UTC
    std::optional<std::string> sourceAppName;
    std::optional<std::string> sourceBundleID;
    std::optional<std::string> imageFile;
    std::optional<std::string> imageHash;
    std::optional<std::string> deviceName;

    bool isImage() const { return kind == ClipKind::image; }

    // The one-line form: CR LF to LF, empty lines dropped, lines trimmed of blanks and joined
    // with " ⏎ ", cut to maxLength user-perceived characters plus "…". Made from the text's
    // first previewWindowBytes bytes, each character cut to text::maxCharacterBytes, and
    // ending in "…" whenever something was left out: a clip of any size previews as fast.
    static constexpr std::size_t previewWindowBytes = 64 * 1024;
    std::string preview(std::size_t maxLength) const;

    // The whole text as a tool tip shows it, cut the same way after its first toolTipBytes
    // bytes (more than any tool tip can show) so that no clip is too large to draw.
    static constexpr std::size_t toolTipBytes = 64 * 1024;
    std::string toolTip() const;

    // "画像 1280×720": fractional sizes are cut toward zero.
    static std::string imageText(double width, double height);

    // All nine fields equal; texts and optional strings under canonical equivalence.
    friend bool operator==(const ClipItem& a, const ClipItem& b);
};

namespace ClipJson {

nlohmann::json toJson(const ClipItem& clip);
// nullopt when the object breaks a rule of the keyed form (missing or mistyped required key,
// an id that is no UUID, a kind that names none, an optional of another type than string).
std::optional<ClipItem> fromJson(const nlohmann::json& object);

// A compact JSON array of clips, in order.
std::string encodeList(const std::vector<ClipItem>& clips);
// nullopt when the document is not a JSON array or any element fails to read.
std::optional<std::vector<ClipItem>> decodeList(std::string_view document);

}  // namespace ClipJson

}  // namespace ravix
