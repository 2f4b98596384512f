#include "xdg_login_items.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "linux_log.h"
#include "platform/files/private_files.h"

namespace platform::linux_desktop {
namespace {

namespace PrivateFiles = platform::files::PrivateFiles;

std::string trim(std::string text)
{
    auto blank = [](unsigned char c) { return std::isspace(c); };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The keys of the entry's main group that tell whether it runs at login.
bool entryIsEnabled(const std::string& content)
{
    bool inMainGroup = false;
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = trim(content.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = lower(trim(line.substr(equals + 1)));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

std::string escapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

}  // namespace

XdgLoginItems::XdgLoginItems(std::optional<std::filesystem::path> autostartFolder, std::string id, std::string name,
                             std::filesystem::path program)
    : folder_(std::move(autostartFolder)), id_(std::move(id)), name_(std::move(name)), program_(std::move(program))
{
}

std::optional<std::filesystem::path> XdgLoginItems::entryFile() const
{
    if (!folder_)
        return std::nullopt;
    return *folder_ / (id_ + ".desktop");
}

std::optional<std::string> XdgLoginItems::execValue(const std::filesystem::path& program)
{
    const std::string path = program.string();
    if (path.empty() || path.find_first_of("\n\r") != std::string::npos || path.find('\0') != std::string::npos)
        return std::nullopt;
    // One argument, double-quoted, with the four characters that stay special inside quotes
    // escaped; a field code's percent sign doubled. Then the value's own escaping.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeValue(quoted);
}

LoginItemStatus XdgLoginItems::status() const
{
    const auto file = entryFile();
    if (!file)
        return LoginItemStatus::notFound;
    const auto content = PrivateFiles::readAll(*file);
    if (!content)
        return LoginItemStatus::notRegistered;
    return entryIsEnabled(*content) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

Result<void, LoginItemError> XdgLoginItems::registerItem()
{
    const auto file = entryFile();
    if (!file)
        return LoginItemError{.reason = LoginItemError::Reason::noConfigurationFolder};
    const auto exec = execValue(program_);
    if (!exec)
        return LoginItemError{.reason = LoginItemError::Reason::programNotNameable, .folder = *folder_};
    if (auto made = PrivateFiles::createFolder(*folder_); !made.ok()) {
        qCInfo(lcDesktopFiles) << "cannot make the autostart folder:" << made.error().message().c_str();
        return LoginItemError{.reason = LoginItemError::Reason::folderNotMade, .cause = made.error(), .folder = *folder_};
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + escapeValue(name_) + "\n"
                              "Exec=" + *exec + "\n"
                              "Icon=" + id_ + "\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    if (auto written = PrivateFiles::writeAtomically(*file, std::string_view(entry)); !written.ok()) {
        qCInfo(lcDesktopFiles) << "cannot write the autostart entry:" << written.error().message().c_str();
        return LoginItemError{.reason = LoginItemError::Reason::itemNotWritten, .cause = written.error(), .folder = *folder_};
    }
    return {};
}

Result<void, LoginItemError> XdgLoginItems::unregisterItem()
{
    const auto file = entryFile();
    if (!file)
        return LoginItemError{.reason = LoginItemError::Reason::noConfigurationFolder};
    std::error_code error;
    std::filesystem::remove(*file, error);
    if (error) {
        qCInfo(lcDesktopFiles) << "cannot remove the autostart entry:" << error.message().c_str();
        return LoginItemError{.reason = LoginItemError::Reason::itemNotRemoved, .cause = error, .folder = *folder_};
    }
    return {};
}

}  // namespace platform::linux_desktop
