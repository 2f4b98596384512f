#include "ravix/uuid.h"

#include "platform/base/uuid_text.h"

namespace ravix {

Uuid Uuid::random()
{
    return Uuid(platform::UuidText::random());
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    if (auto bytes = platform::UuidText::parse(text))
        return Uuid(*bytes);
    return std::nullopt;
}

std::string Uuid::toString() const
{
    return platform::UuidText::format(bytes_);
}

}  // namespace ravix
