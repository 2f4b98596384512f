#pragma once

// Takes a Japanese postal address apart: leading postal code, prefecture, city, street and
// building. Pure functions over one constant table.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ravix {

enum class AddressPart { prefecture, city, street, building };

namespace AddressParts {
std::string_view rawValue(AddressPart part);
std::optional<AddressPart> fromRawValue(std::string_view raw);
}  // namespace AddressParts

struct ParsedAddress {
    std::optional<std::string> postalCode;  // "123-4567"
    std::optional<std::string> prefecture;
    std::optional<std::string> city;
    std::optional<std::string> street;
    std::optional<std::string> building;
    std::string withoutPostal;

    const std::optional<std::string>& value(AddressPart part) const;

    // All six fields equal under canonical equivalence.
    friend bool operator==(const ParsedAddress& a, const ParsedAddress& b);
};

namespace AddressParser {

extern const std::array<std::string_view, 47> prefectures;

std::optional<ParsedAddress> parse(std::string_view text);

// Cuts the city off the front of text and returns it; text stays as it was when there is none.
// With the name of the prefecture that text followed, a municipality of that prefecture known by
// name comes first; otherwise, and for any other text, the written patterns decide.
std::optional<std::string> extractCity(std::string& text, std::string_view prefecture = {});

}  // namespace AddressParser

}  // namespace ravix
