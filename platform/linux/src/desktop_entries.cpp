#include "desktop_entries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

// GIO before Qt: Qt's "signals" keyword would clash with GIO's field names.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "linux_log.h"

namespace platform::linux_desktop::DesktopEntries {
namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, GObjectDeleter>;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string withoutSuffix(std::string id)
{
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.erase(id.size() - suffix.size());
    return id;
}

std::optional<DesktopEntry> describe(GDesktopAppInfo* info)
{
    if (!info)
        return std::nullopt;
    DesktopEntry entry;
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    const char* file = g_desktop_app_info_get_filename(info);
    if (file)
        entry.file = file;
    if (id)
        entry.id = withoutSuffix(id);
    else if (file)
        entry.id = withoutSuffix(entry.file.filename().string());
    if (entry.id.empty())
        return std::nullopt;
    const char* name = g_app_info_get_display_name(G_APP_INFO(info));
    entry.name = name ? name : entry.id;
    if (char* icon = g_desktop_app_info_get_string(info, "Icon")) {
        entry.iconName = icon;
        g_free(icon);
    }
    if (const char* categories = g_desktop_app_info_get_categories(info)) {
        const std::string_view list(categories);
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t end = std::min(list.find(';', start), list.size());
            entry.isTerminal = entry.isTerminal || list.substr(start, end - start) == "TerminalEmulator";
            start = end + 1;
        }
    }
    return entry;
}

std::string executableName(GAppInfo* info)
{
    const char* executable = g_app_info_get_executable(info);
    return executable ? std::filesystem::path(executable).filename().string() : std::string();
}

}  // namespace

std::optional<DesktopEntry> byId(std::string_view id)
{
    if (id.empty() || id.find('/') != std::string_view::npos)
        return std::nullopt;
    const std::string fileId = std::string(id) + ".desktop";
    AppInfoPtr info(g_desktop_app_info_new(fileId.c_str()));
    return describe(info.get());
}

std::optional<DesktopEntry> byWindowClass(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    if (auto exact = byId(name))
        return exact;
    GList* all = g_app_info_get_all();
    std::optional<DesktopEntry> found;
    for (GList* item = all; item && !found; item = item->next) {
        auto* info = G_DESKTOP_APP_INFO(item->data);
        const char* id = g_app_info_get_id(G_APP_INFO(info));
        const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
        if ((id && equalsIgnoringCase(withoutSuffix(id), name)) || (wmClass && equalsIgnoringCase(wmClass, name))
            || equalsIgnoringCase(executableName(G_APP_INFO(info)), name))
            found = describe(info);
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

std::optional<DesktopEntry> fromFile(const std::filesystem::path& file)
{
    if (file.extension() != ".desktop")
        return std::nullopt;
    AppInfoPtr info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info) {
        qCInfo(lcDesktopFiles) << "not a readable desktop entry:" << file.c_str();
        return std::nullopt;
    }
    auto entry = describe(info.get());
    // An entry outside the applications folders has no id of its own; its file name is it.
    if (entry && !g_app_info_get_id(G_APP_INFO(info.get())))
        entry->id = withoutSuffix(file.filename().string());
    return entry;
}

bool isKnownTerminal(std::string_view name)
{
    // Window classes (and the executables) of terminals that paste with Control+Shift+V.
    static constexpr std::array<std::string_view, 21> terminals{
        "alacritty", "foot", "gnome-terminal", "gnome-terminal-server", "guake", "kgx", "kitty", "konsole",
        "lxterminal", "mate-terminal", "qterminal", "sakura", "st", "st-256color", "terminator", "terminology",
        "tilix", "tilda", "wezterm", "xfce4-terminal", "yakuake"};
    return std::any_of(terminals.begin(), terminals.end(),
                       [&](std::string_view terminal) { return equalsIgnoringCase(terminal, name); });
}

std::optional<Image> icon(const DesktopEntry& entry, int side)
{
    if (!entry.iconName)
        return std::nullopt;
    return themeIcon(*entry.iconName, side);
}

std::optional<Image> themeIcon(const std::string& name, int side)
{
    const QString iconName = QString::fromStdString(name);
    const QIcon icon = iconName.startsWith(QLatin1Char('/')) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    if (icon.isNull())
        return std::nullopt;
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    Image out{image.width(), image.height(), {}};
    out.rgba.reserve(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        out.rgba.insert(out.rgba.end(), line, line + image.width() * 4);
    }
    return out;
}

bool openAddress(std::string_view address)
{
    const std::string uri(address);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        qCInfo(lcDesktopFiles) << "nothing opens" << uri.c_str() << (error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    return true;
}

bool launch(std::string_view id)
{
    const std::string fileId = std::string(id) + ".desktop";
    AppInfoPtr info(g_desktop_app_info_new(fileId.c_str()));
    if (!info)
        return false;
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
        qCInfo(lcDesktopFiles) << "cannot start" << fileId.c_str() << (error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    return true;
}

}  // namespace platform::linux_desktop::DesktopEntries
