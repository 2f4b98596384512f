#include "ui/tray_status_item.h"

#include <optional>
#include <string>

#include <QImage>

#include "strings.h"
#include "ui/style.h"

namespace nimbra {

namespace {

// A menu's icons are 16 points; drawn at twice that, they stay sharp on a doubled screen.
constexpr int symbolSide = 16;
constexpr double symbolScale = 2.0;

// The picture a symbol of the menu is drawn from; absent for a name the program has no icon for.
std::optional<platform::Image> symbolImage(const std::string& name)
{
    const QPixmap pixmap = style::symbol(name, symbolSide, Qt::black, symbolScale);
    if (pixmap.isNull())
        return std::nullopt;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGBA8888);
    platform::Image result;
    result.width = image.width();
    result.height = image.height();
    result.rgba.resize(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        std::copy(line, line + image.width() * 4, result.rgba.begin() + std::ptrdiff_t(y) * image.width() * 4);
    }
    return result;
}

}  // namespace

TrayStatusItem::TrayStatusItem(AppViews::StatusItemHandlers handlers) : handlers_(std::move(handlers))
{
    tray_.onMenuAboutToShow = [this] { handlers_.menuNeedsUpdate(); };
    tray_.setStatus(std::nullopt, std::string(strings::statusIconDescription));
    tray_.show();
}

std::unique_ptr<StatusItem> TrayStatusItem::make(AppViews::StatusItemHandlers handlers)
{
    return std::make_unique<TrayStatusItem>(std::move(handlers));
}

void TrayStatusItem::setMenu(const std::vector<MenuEntry>& entries)
{
    std::vector<TrayEntry> drawn;
    for (const MenuEntry& entry : entries)
        drawn.push_back(entry.isSeparator ? TrayEntry::separator() : trayEntry(entry));
    tray_.setEntries(std::move(drawn));
}

void TrayStatusItem::setButton(const StatusButton& button)
{
    const auto* symbol = std::get_if<MenuSymbol>(&button.image);
    const std::string toolTip = symbol && symbol->accessibilityDescription
                                    ? *symbol->accessibilityDescription + button.title
                                    : button.title;
    tray_.setStatus(button.queueCount, toolTip);
}

const std::optional<platform::Image>& TrayStatusItem::symbol(const std::string& name)
{
    auto known = symbols_.find(name);
    if (known == symbols_.end())
        known = symbols_.emplace(name, symbolImage(name)).first;
    return known->second;
}

TrayEntry TrayStatusItem::trayEntry(const MenuEntry& entry)
{
    TrayEntry drawn;
    drawn.title = entry.title;
    drawn.enabled = entry.enabled;
    if (entry.state != MenuItemState::none)
        drawn.checked = entry.state == MenuItemState::on;
    if (entry.keyEquivalent)
        drawn.key = entry.keyModifiers == KeyModifiers::bare ? *entry.keyEquivalent : "Ctrl+" + *entry.keyEquivalent;
    if (const auto* picture = std::get_if<MenuPicture>(&entry.image)) {
        drawn.image = picture->image;
    } else if (const auto* symbol = std::get_if<MenuSymbol>(&entry.image)) {
        drawn.image = this->symbol(symbol->name);
        drawn.imageIsTemplate = true;
    }
    drawn.toolTip = entry.toolTip.value_or("");
    drawn.onTrigger = [this, entry] { handlers_.perform(entry); };
    return drawn;
}

}  // namespace nimbra
