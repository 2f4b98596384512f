#pragma once

// Guesses from an input field's hint text what the field wants, by two keyword tables.

#include <optional>
#include <string_view>
#include <vector>

#include "ravix/address_parser.h"
#include "ravix/clip_kind.h"

namespace ravix {

struct FieldTarget {
    ClipKind kind = ClipKind::text;
    std::optional<AddressPart> addressPart;

    friend bool operator==(const FieldTarget&, const FieldTarget&) = default;
};

namespace FieldHints {

struct KindKeywords {
    ClipKind kind;
    std::vector<std::string_view> keywords;  // lower case, canonically composed
};

struct AddressPartKeywords {
    AddressPart part;
    std::vector<std::string_view> keywords;  // lower case, canonically composed
};

// The two tables, rows in checking order; built once on first use, read-only afterwards.
const std::vector<KindKeywords>& kindKeywords();
const std::vector<AddressPartKeywords>& addressPartKeywords();

// The first of email, postal code, phone, URL and date with a keyword in the lower-cased hint;
// else an address field for the first part with a keyword; else a whole-address field when an
// address keyword was seen; else nothing. Never throws.
std::optional<FieldTarget> classify(std::string_view hint);

}  // namespace FieldHints

}  // namespace ravix
