#include "ravix/clip_item.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/base/json_depth.h"
#include "ravix/date.h"
#include "ravix/text.h"

namespace ravix {

double systemNow()
{
    using namespace std::chrono;
    const double unixSeconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return unixSeconds - unixToReferenceSeconds;
}

// --- preview ------------------------------------------------------------------------------

std::string ClipItem::preview(std::size_t maxLength) const
{
    // Only the start of the text can show, so only the start is looked at: a clip of any size
    // costs the views that draw it no more than a short one.
    const std::string_view window = std::string_view(text).substr(0, text::codePointBoundary(text, previewWindowBytes));

    std::string joined;
    bool first = true;
    std::size_t start = 0;
    while (start < window.size()) {
        std::size_t end = window.find('\n', start);
        if (end == std::string_view::npos)
            end = window.size();
        // CR LF counts as LF: the CR before a line's LF goes with it.
        std::size_t lineEnd = end;
        if (end < window.size() && lineEnd > start && window[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd > start) {
            if (!first)
                joined += " ⏎ ";
            joined += text::trimBlanks(window.substr(start, lineEnd - start));
            first = false;
        }
        start = end + 1;
    }

    const auto shown = text::shownPrefix(joined, maxLength, SIZE_MAX);
    if (!shown.cut && window.size() == text.size())
        return shown.text;
    return shown.text + "…";
}

std::string ClipItem::toolTip() const
{
    const auto shown = text::shownPrefix(text, SIZE_MAX, toolTipBytes);
    return shown.cut ? shown.text + "…" : shown.text;
}

std::string ClipItem::imageText(double width, double height)
{
    auto whole = [](double v) {
        const double cut = std::trunc(v);
        if (!std::isfinite(cut) || cut == 0)
            return std::string("0");
        // Printed from the double itself: any size, however absurd, gives its whole digits.
        char digits[400];
        std::snprintf(digits, sizeof digits, "%.0f", cut);
        return std::string(digits);
    };
    return "画像 " + whole(width) + "×" + whole(height);
}

// --- equality -----------------------------------------------------------------------------

namespace {

bool optionalEqual(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

}  // namespace

bool operator==(const ClipItem& a, const ClipItem& b)
{
    return a.id == b.id && a.kind == b.kind && a.date == b.date && text::canonicallyEqual(a.text, b.text) &&
           optionalEqual(a.sourceAppName, b.sourceAppName) && optionalEqual(a.sourceBundleID, b.sourceBundleID) &&
           optionalEqual(a.imageFile, b.imageFile) && optionalEqual(a.imageHash, b.imageHash) &&
           optionalEqual(a.deviceName, b.deviceName);
}

// --- keyed JSON form ----------------------------------------------------------------------

namespace ClipJson {

namespace {

struct OptionalField {
    const char* key;
    std::optional<std::string> ClipItem::*member;
};

constexpr OptionalField optionalFields[] = {
    {"sourceAppName", &ClipItem::sourceAppName}, {"sourceBundleID", &ClipItem::sourceBundleID},
    {"imageFile", &ClipItem::imageFile},         {"imageHash", &ClipItem::imageHash},
    {"deviceName", &ClipItem::deviceName},
};

}  // namespace

nlohmann::json toJson(const ClipItem& clip)
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = clip.id.toString();
    object["text"] = clip.text;
    object["kind"] = std::string(ClipKinds::rawValue(clip.kind));
    object["date"] = clip.date;
    for (const OptionalField& field : optionalFields) {
        if (const auto& value = clip.*field.member)
            object[field.key] = *value;
    }
    return object;
}

std::optional<ClipItem> fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("id");
    auto text = object.find("text");
    auto kind = object.find("kind");
    auto date = object.find("date");
    if (id == object.end() || !id->is_string() || text == object.end() || !text->is_string() ||
        kind == object.end() || !kind->is_string() || date == object.end() || !date->is_number())
        return std::nullopt;

    ClipItem clip;
    auto uuid = Uuid::fromString(id->get_ref<const std::string&>());
    auto clipKind = ClipKinds::fromRawValue(kind->get_ref<const std::string&>());
    if (!uuid || !clipKind)
        return std::nullopt;
    clip.id = *uuid;
    clip.text = text->get<std::string>();
    clip.kind = *clipKind;
    clip.date = date->get<double>();
    for (const OptionalField& field : optionalFields) {
        auto it = object.find(field.key);
        if (it == object.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::nullopt;
        clip.*field.member = it->get<std::string>();
    }
    return clip;
}

std::string encodeList(const std::vector<ClipItem>& clips)
{
    nlohmann::json array = nlohmann::json::array();
    for (const ClipItem& clip : clips)
        array.push_back(toJson(clip));
    // Replace rather than throw on text that is not UTF-8; what we write must always parse.
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<ClipItem>> decodeList(std::string_view document)
{
    // A list of flat objects nests two levels; leave room for fields a newer version may add.
    constexpr std::size_t maxNesting = 16;
    if (!platform::jsonNestsWithin(document, maxNesting))
        return std::nullopt;
    nlohmann::json array = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
    if (array.is_discarded() || !array.is_array())
        return std::nullopt;
    std::vector<ClipItem> clips;
    clips.reserve(array.size());
    for (const nlohmann::json& element : array) {
        auto clip = fromJson(element);
        if (!clip)
            return std::nullopt;
        clips.push_back(std::move(*clip));
    }
    return clips;
}

}  // namespace ClipJson

}  // namespace ravix
