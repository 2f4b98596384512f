#include "ravix/field_hints.h"

#include <string>

#include "ravix/text.h"

namespace ravix::FieldHints {

namespace {

// Keywords are stored lower-case and canonically composed, so a plain search in the composed,
// lower-cased hint is a search under canonical equivalence.
bool hits(const std::string& hint, const std::vector<std::string_view>& keywords)
{
    for (std::string_view keyword : keywords) {
        if (hint.find(keyword) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

const std::vector<KindKeywords>& kindKeywords()
{
    static const std::vector<KindKeywords> table = {
        {ClipKind::email, {"email", "e-mail", "mail", "メール"}},
        {ClipKind::postalCode, {"郵便", "〒", "zip", "postal", "postcode"}},
        {ClipKind::phone, {"電話", "tel", "phone", "携帯", "mobile", "fax"}},
        {ClipKind::url, {"url", "website", "web site", "ウェブサイト", "ホームページ", "リンク"}},
        {ClipKind::date, {"生年月日", "誕生日", "日付", "birthday", "date"}},
        {ClipKind::address, {"住所", "所在地", "番地", "address", "street"}},
    };
    return table;
}

const std::vector<AddressPartKeywords>& addressPartKeywords()
{
    // Building comes before street: "番地・建物名" asks for the building.
    static const std::vector<AddressPartKeywords> table = {
        {AddressPart::prefecture, {"都道府県", "prefecture", "pref", "state", "region"}},
        {AddressPart::city, {"市区町村", "市町村", "city", "locality", "address-level2"}},
        {AddressPart::building,
         {"建物", "ビル", "マンション", "部屋", "号室", "住所2", "住所２", "address2", "address-line2",
          "address line 2", "addressline2", "apartment", "suite", "building"}},
        {AddressPart::street,
         {"番地", "町名", "町域", "丁目", "住所1", "住所１", "address1", "address-line1", "address line 1",
          "addressline1", "street"}},
    };
    return table;
}

std::optional<FieldTarget> classify(std::string_view hint)
{
    const std::string lowered = text::lowercased(hint);
    if (lowered.empty())
        return std::nullopt;
    const std::string h = text::canonicalKey(lowered);

    bool sawAddress = false;
    for (const KindKeywords& row : kindKeywords()) {
        if (!hits(h, row.keywords))
            continue;
        if (row.kind != ClipKind::address)
            return FieldTarget{row.kind, std::nullopt};
        sawAddress = true;
        break;
    }

    // A part keyword alone makes an address field, with or without an address keyword.
    for (const AddressPartKeywords& row : addressPartKeywords()) {
        if (hits(h, row.keywords))
            return FieldTarget{ClipKind::address, row.part};
    }
    if (sawAddress)
        return FieldTarget{ClipKind::address, std::nullopt};
    return std::nullopt;
}

}  // namespace ravix::FieldHints
