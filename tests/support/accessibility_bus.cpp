#include "support/accessibility_bus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "support/x_session.h"

namespace testsupport {

AccessibilityBus& AccessibilityBus::shared()
{
    static std::unique_ptr<AccessibilityBus> bus;
    if (!bus) {
        bus.reset(new AccessibilityBus);
        bus->start();
    }
    return *bus;
}

void AccessibilityBus::start()
{
    auto& session = XSession::shared();
    if (!session.available()) {
        reason_ = "no X11 desktop: " + session.reason();
        return;
    }
    if (::access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) {
        reason_ = "at-spi-bus-launcher is not installed (at-spi2-core)";
        return;
    }
    // Toolkits read the bus's status at start; nothing else may turn it on behind the tests.
    ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    ::unsetenv("GNOME_ACCESSIBILITY");
    ::unsetenv("NO_AT_BRIDGE");
    available_ = true;
}

bool AccessibilityBus::enable()
{
    if (!available_)
        return false;
    const int pid = spawn({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                           "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                           "variant:boolean:true"});
    if (pid <= 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int AccessibilityBus::busDaemon() const
{
    // The launcher runs the bus on a socket in this session's runtime folder (and leaves the
    // session daemon's family on its way, so its parent tells nothing).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!available_ || !runtime)
        return 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (command.find("accessibility.conf") != std::string::npos
            && command.find(std::string(runtime) + "/") != std::string::npos)
            return std::stoi(pid);
    }
    return 0;
}

}  // namespace testsupport
