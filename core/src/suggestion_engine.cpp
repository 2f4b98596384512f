#include "ravix/suggestion_engine.h"

#include <algorithm>
#include <string>

#include "ravix/address_parser.h"
#include "ravix/text.h"

namespace ravix::SuggestionEngine {

namespace {

bool isFrom(const ClipItem& clip, std::string_view bundleID)
{
    return clip.sourceBundleID && text::canonicallyEqual(*clip.sourceBundleID, bundleID);
}

// The value an address clip offers to the target, if any.
std::optional<std::string> derivedValue(const ParsedAddress& parsed, const FieldTarget& target)
{
    if (target.addressPart)
        return parsed.value(*target.addressPart);
    if (target.kind == ClipKind::postalCode)
        return parsed.postalCode;
    return parsed.withoutPostal;
}

}  // namespace

std::vector<ClipItem> suggestions(std::span<const ClipItem> from, const FieldTarget& target,
                                  std::optional<std::string_view> preferredBundleID, std::size_t limit)
{
    std::vector<ClipItem> candidates;
    if (!target.addressPart) {
        for (const ClipItem& clip : from) {
            if (clip.kind == target.kind)
                candidates.push_back(clip);
        }
    }

    if (target.kind == ClipKind::postalCode || target.kind == ClipKind::address) {
        for (const ClipItem& clip : from) {
            if (clip.kind != ClipKind::address)
                continue;
            const auto parsed = AddressParser::parse(clip.text);
            if (!parsed)
                continue;
            auto value = derivedValue(*parsed, target);
            if (!value || value->empty())
                continue;
            ClipItem derived = clip;
            derived.id = Uuid::random();
            derived.text = std::move(*value);
            derived.kind = target.kind;
            candidates.push_back(std::move(derived));
        }
    }

    // The first clip with a text wins, so a stored clip beats a derived one with its text.
    std::vector<ClipItem> kept;
    std::vector<std::string> keptKeys;
    for (ClipItem& clip : candidates) {
        std::string key = text::canonicalKey(clip.text);
        if (std::find(keptKeys.begin(), keptKeys.end(), key) != keptKeys.end())
            continue;
        keptKeys.push_back(std::move(key));
        kept.push_back(std::move(clip));
    }

    std::stable_sort(kept.begin(), kept.end(), [&](const ClipItem& a, const ClipItem& b) {
        return precedes(a, b, preferredBundleID);
    });
    if (kept.size() > limit)
        kept.resize(limit);
    return kept;
}

bool precedes(const ClipItem& a, const ClipItem& b, std::optional<std::string_view> preferredBundleID)
{
    if (preferredBundleID) {
        const bool aPreferred = isFrom(a, *preferredBundleID);
        const bool bPreferred = isFrom(b, *preferredBundleID);
        if (aPreferred != bPreferred)
            return aPreferred;
    }
    return a.date > b.date;
}

}  // namespace ravix::SuggestionEngine
