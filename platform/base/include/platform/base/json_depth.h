#pragma once

// Our JSON documents nest a few levels at most. A parser handed one that opens millions of
// brackets builds a tree as deep before it can reject it (gigabytes and seconds for a file of
// a hundred megabytes), so readers check the depth first: one pass, nothing allocated.

#include <cstddef>
#include <string_view>

namespace platform {

// False when brackets outside strings nest deeper than limit. Says nothing else about the
// document: the parser still judges it.
inline bool jsonNestsWithin(std::string_view document, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : document) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return true;
}

}  // namespace platform
