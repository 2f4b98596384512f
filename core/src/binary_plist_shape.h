#pragma once

// A look at a binary property list before libplist reads it. libplist's binary reader
// descends into nested containers without a depth limit, so a crafted file of a few hundred
// kilobytes overflows the stack. The only list we read is a flat dictionary of names to
// data, so this walks the file's own structure (header, trailer, offset table) and accepts
// exactly that shape: a dictionary at the top whose keys are strings and whose values are
// data, every object inside the file's object area. Nothing is nested deeper, so nothing
// libplist is then given can make it recurse. Stateless.

#include <cstdint>
#include <span>

namespace ravix::BinaryPlistShape {

bool isFlatDataDictionary(std::span<const std::uint8_t> file);

}  // namespace ravix::BinaryPlistShape
