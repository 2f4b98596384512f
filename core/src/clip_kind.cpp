#include "ravix/clip_kind.h"

namespace ravix::ClipKinds {

namespace {

struct KindRow {
    ClipKind kind;
    std::string_view raw;
    std::string_view display;
    std::string_view symbol;
};

constexpr std::array<KindRow, 9> rows = {{
    {ClipKind::email, "email", "メール", "envelope"},
    {ClipKind::url, "url", "URL", "link"},
    {ClipKind::phone, "phone", "電話番号", "phone"},
    {ClipKind::postalCode, "postalCode", "郵便番号", "number"},
    {ClipKind::address, "address", "住所", "mappin.and.ellipse"},
    {ClipKind::date, "date", "日付", "calendar"},
    {ClipKind::number, "number", "数値", "textformat.123"},
    {ClipKind::text, "text", "テキスト", "text.alignleft"},
    {ClipKind::image, "image", "画像", "photo"},
}};

const KindRow& row(ClipKind kind)
{
    return rows[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view rawValue(ClipKind kind)
{
    return row(kind).raw;
}

std::optional<ClipKind> fromRawValue(std::string_view raw)
{
    for (const KindRow& r : rows) {
        if (r.raw == raw)
            return r.kind;
    }
    return std::nullopt;
}

std::string_view displayName(ClipKind kind)
{
    return row(kind).display;
}

std::string_view symbolName(ClipKind kind)
{
    return row(kind).symbol;
}

}  // namespace ravix::ClipKinds
