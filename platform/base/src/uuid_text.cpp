#include "platform/base/uuid_text.h"

#include <algorithm>

#include <uuid/uuid.h>

namespace platform::UuidText {

Bytes random()
{
    uuid_t raw;
    uuid_generate_random(raw);
    Bytes bytes;
    std::copy(std::begin(raw), std::end(raw), bytes.begin());
    return bytes;
}

std::optional<Bytes> parse(std::string_view text)
{
    uuid_t raw;
    if (uuid_parse_range(text.data(), text.data() + text.size(), raw) != 0)
        return std::nullopt;
    Bytes bytes;
    std::copy(std::begin(raw), std::end(raw), bytes.begin());
    return bytes;
}

std::string format(const Bytes& bytes)
{
    uuid_t raw;
    std::copy(bytes.begin(), bytes.end(), std::begin(raw));
    char text[UUID_STR_LEN];
    uuid_unparse_upper(raw, text);
    return std::string(text);
}

std::string randomText()
{
    return format(random());
}

bool isUpperCaseText(std::string_view text)
{
    const auto bytes = parse(text);
    return bytes && format(*bytes) == text;
}

}  // namespace platform::UuidText
