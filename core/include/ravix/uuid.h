#pragma once

// A 128-bit identity. Text form: 8-4-4-4-12 hexadecimal digits, written upper-case,
// read in either case.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravix {

class Uuid final {
public:
    Uuid() = default;  // all zero
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;  // upper-case
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace ravix

template <>
struct std::hash<ravix::Uuid> {
    std::size_t operator()(const ravix::Uuid& id) const noexcept
    {
        std::size_t h = 0;
        for (auto b : id.bytes())
            h = h * 131 + b;
        return h;
    }
};
