#pragma once

// Launch at login as an XDG autostart entry: "<config home>/autostart/<id>.desktop" that
// starts the installed program. The item is enabled while the entry is there and not
// hidden or switched off; failures answer the system's error text. Main thread only.

#include <filesystem>
#include <optional>

#include "platform/login_items.h"

namespace platform::linux_desktop {

class XdgLoginItems final : public LoginItems {
public:
    // autostartFolder: nullopt when the user has no config folder (no item can be made).
    XdgLoginItems(std::optional<std::filesystem::path> autostartFolder, std::string id, std::string name,
                  std::filesystem::path program);

    LoginItemStatus status() const override;
    Result<void, LoginItemError> registerItem() override;
    Result<void, LoginItemError> unregisterItem() override;

    std::optional<std::filesystem::path> entryFile() const;

    // The Exec value that runs the program, quoted as desktop entries require.
    static std::optional<std::string> execValue(const std::filesystem::path& program);

private:
    std::optional<std::filesystem::path> folder_;
    std::string id_;
    std::string name_;
    std::filesystem::path program_;
};

}  // namespace platform::linux_desktop
