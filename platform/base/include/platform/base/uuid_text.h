#pragma once

// The text form of 128-bit identities through libuuid: 36 characters in 8-4-4-4-12 groups of
// hexadecimal digits. Written upper-case; read in either case. Stateless; safe on any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::UuidText {

using Bytes = std::array<std::uint8_t, 16>;

// A fresh random (version 4) identity.
Bytes random();

// The identity the text spells, in either case; nullopt for anything else.
std::optional<Bytes> parse(std::string_view text);

// Upper-case text.
std::string format(const Bytes& bytes);

// A fresh random identity as upper-case text.
std::string randomText();

// True for the upper-case text of an identity, exactly as format writes it.
bool isUpperCaseText(std::string_view text);

}  // namespace platform::UuidText
