#pragma once

// Finds postal addresses in copied text. Japanese: an optional 〒 and postal code, a prefecture,
// municipalities (横浜市, 中区, 西多摩郡; also with blanks before each, 神奈川県 横浜市 中区), a district, block numbers (3丁目4-5, 1-2-3) and a
// building; it takes a prefecture with a municipality, two municipalities, a municipality with
// block numbers, or a postal mark with any of these. US: a house number, a street with its suffix
// (Parkway, St., Ave), an optional suite, then the city, the state's two-letter code and the ZIP
// code, on one line with commas or over two lines. A sentence never becomes part of an address.

#include <cstddef>
#include <optional>

#include "text_scanner.h"

namespace ravix::AddressRecognizer {

// The end of the longest address that starts at pos, when one does.
std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos);

}  // namespace ravix::AddressRecognizer
