#pragma once

// UTF-8 for every layer: text is UTF-8 in std::string everywhere, and strings that enter the
// program from outside (pasteboard, accessibility, files, other devices) are repaired here
// before they are handed on. An ill-formed sequence becomes one U+FFFD per maximal ill-formed
// part, the way the Unicode standard recommends. Stateless; safe on any thread.

#include <string>
#include <string_view>

namespace platform::Utf8 {

bool isValid(std::string_view bytes);

// The bytes as valid UTF-8, unchanged when they already are.
std::string repair(std::string_view bytes);

// The code points of the text; ill-formed sequences read as U+FFFD.
std::u32string decode(std::string_view text);

// Appends one code point; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void append(std::string& out, char32_t codePoint);
std::string encode(std::u32string_view codePoints);

}  // namespace platform::Utf8
