#pragma once

// Guesses from an input field's hint text what the field wants, by two keyword tables.

#include <optional>
#include <string_view>

#include "ravix/address_parser.h"
#include "ravix/clip_kind.h"

namespace ravix {

struct FieldTarget {
    ClipKind kind = ClipKind::text;
    std::optional<AddressPart> addressPart;

    friend bool operator==(const FieldTarget&, const FieldTarget&) = default;
};

namespace FieldHints {

std::optional<FieldTarget> classify(std::string_view hint);

}  // namespace FieldHints

}  // namespace ravix
