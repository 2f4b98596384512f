#pragma once

// Random identities inside this library: devices, accounts, stored asset files.

#include <string>

#include <uuid/uuid.h>

namespace platform::cloud {

// 36 characters, upper-case 8-4-4-4-12 hexadecimal groups.
inline std::string randomIdentifier()
{
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text);
}

}  // namespace platform::cloud
