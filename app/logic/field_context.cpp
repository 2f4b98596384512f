#include "logic/field_context.h"

#include <array>
#include <vector>

#include "ravix/text.h"

namespace nimbra {

namespace AX = platform::AX;

bool FieldContext::isTextRole(std::string_view role)
{
    return role == AX::textFieldRole || role == AX::textAreaRole || role == AX::comboBoxRole ||
           role == AX::searchFieldRole;
}

std::optional<platform::Rect> elementFrame(platform::Accessibility& accessibility, const platform::AXElement& element)
{
    const auto position = accessibility.pointAttribute(element, AX::position);
    if (!position)
        return std::nullopt;
    const auto size = accessibility.sizeAttribute(element, AX::size);
    if (!size)
        return std::nullopt;
    return platform::Rect{*position, *size};
}

namespace {

bool isReported(platform::Accessibility& accessibility, const platform::AXElement& element)
{
    const auto role = accessibility.stringAttribute(element, AX::role);
    if (!role)
        return false;
    // Password fields are never reported, whatever role they claim.
    const auto subrole = accessibility.stringAttribute(element, AX::subrole);
    if (*role == AX::secureTextFieldRole || subrole == AX::secureTextFieldRole)
        return false;
    return FieldContext::isTextRole(*role);
}

bool isBlank(platform::Accessibility& accessibility, const platform::AXElement& element)
{
    const std::string value = accessibility.stringAttribute(element, AX::value).value_or(std::string());
    return ravix::text::trimWhitespaceAndLineBreaks(value).empty();
}

}  // namespace

std::optional<bool> FieldContext::emptiness(platform::Accessibility& accessibility, const platform::AXElement& element)
{
    if (!isReported(accessibility, element))
        return std::nullopt;
    return isBlank(accessibility, element);
}

std::optional<FieldContext> FieldContext::make(platform::Accessibility& accessibility, const platform::AXElement& element,
                                               const std::optional<platform::RunningApplication>& application)
{
    if (!isReported(accessibility, element))
        return std::nullopt;

    static constexpr std::array hintAttributes{AX::placeholderValue, AX::title,      AX::description,
                                               AX::help,             AX::identifier, AX::domIdentifier};
    std::vector<std::string> parts;
    for (auto name : hintAttributes) {
        if (auto part = accessibility.stringAttribute(element, name))
            parts.push_back(std::move(*part));
    }
    if (auto label = accessibility.elementAttribute(element, AX::titleUIElement)) {
        for (auto name : {AX::value, AX::title}) {
            if (auto part = accessibility.stringAttribute(*label, name))
                parts.push_back(std::move(*part));
        }
    }
    // Joined as they are: an empty part leaves its space, and nothing is trimmed.
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += parts[i];
    }
    std::string hint = ravix::text::lowercased(joined);

    auto target = ravix::FieldHints::classify(hint);
    return FieldContext{
        .element = element,
        .bundleID = application ? application->bundleIdentifier : std::nullopt,
        .target = std::move(target),
        .frameAX = elementFrame(accessibility, element),
        .isEmpty = isBlank(accessibility, element),
        .hint = std::move(hint),
    };
}

}  // namespace nimbra
