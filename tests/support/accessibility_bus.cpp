#include "support/accessibility_bus.h"

#include <cstdlib>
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

}  // namespace testsupport
