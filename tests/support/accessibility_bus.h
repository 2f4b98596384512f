#pragma once

// The accessibility bus for the tests that read other applications over AT-SPI, on the
// private X11 desktop's session D-Bus (XSession), once per test process. The accessibility
// bus and its registry start on demand through D-Bus activation, disabled until the
// program's trust prompt enables them. Unavailable (and the tests skip) where the desktop
// does not come up or the AT-SPI bus launcher is not installed.

#include <string>

namespace testsupport {

class AccessibilityBus final {
public:
    // Starts the X11 desktop first when it is not running yet.
    static AccessibilityBus& shared();

    bool available() const { return available_; }
    const std::string& reason() const { return reason_; }
    // Turns the bus on as the program's trust prompt does, without showing the prompt; true
    // once it is on. Applications started afterwards show their fields.
    bool enable();
    // The process of the accessibility bus itself (the daemon its launcher started on demand),
    // for the tests that stop it; 0 while there is none.
    int busDaemon() const;

    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

private:
    AccessibilityBus() = default;
    void start();

    bool available_ = false;
    std::string reason_;
};

}  // namespace testsupport
