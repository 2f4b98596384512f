#pragma once

// The contract suites' traits for the simulated desktop. A backend's traits give the
// suites its facilities and a way to play the rest of the desktop: a peer application with
// text fields, the user's keyboard and mouse, another application copying.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace contract {

struct PeerField {
    std::string role = "AXTextField";
    std::optional<std::string> placeholder;
    std::optional<std::string> value;
    std::optional<platform::Rect> frame;  // accessibility coordinates
};

class SimBackend {
public:
    static constexpr const char* name = "sim";
    static bool isAvailable() { return true; }
    // Whether the suites can hear the beep and the updater's calls.
    static constexpr bool observesBeepsAndUpdates = true;

    SimBackend()
    {
        desktop_.bundleInfo().set("ContractText", std::string("hello"));
        desktop_.bundleInfo().set("ContractNumber", 7.0);
    }

    platform::Pasteboard& pasteboard() { return desktop_.pasteboard(); }
    platform::Workspace& workspace() { return desktop_.workspace(); }
    platform::Accessibility& accessibility() { return desktop_.accessibility(); }
    platform::KeyEvents& keyEvents() { return desktop_.keyEvents(); }
    platform::HotKeys& hotKeys() { return desktop_.hotKeys(); }
    platform::LocalKeyMonitor& localKeyMonitor() { return desktop_.localKeyMonitor(); }
    platform::Screens& screens() { return desktop_.screens(); }
    platform::LoginItems& loginItems() { return desktop_.loginItems(); }
    platform::Sound& sound() { return desktop_.sound(); }
    platform::BundleInfo& bundleInfo() { return desktop_.bundleInfo(); }
    platform::Updater& updater() { return *desktop_.updater(); }

    // The information file holds "ContractText" = "hello" and "ContractNumber" = 7.

    // Lets the main loop take in what is pending.
    void settle() { desktop_.scheduler().runPending(); }
    void settleWithFront(platform::Pid) { settle(); }
    // Lets up to five seconds of virtual time pass until the condition holds.
    template <class Condition>
    bool waitUntil(Condition condition)
    {
        for (int step = 0; step < 50 && !condition(); ++step)
            desktop_.scheduler().advance(0.1);
        return condition();
    }

    // Starts a peer application in the background with these fields; answers its process.
    platform::Pid launchPeer(std::string bundleIdentifier, const std::vector<PeerField>& fields)
    {
        auto app = desktop_.launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
        std::vector<platform::sim::SimElement> elements;
        for (const auto& field : fields)
            elements.push_back(app.addElement({.role = field.role, .placeholder = field.placeholder,
                                               .value = field.value, .frame = field.frame}));
        peers_.push_back({app, std::move(elements)});
        return app.pid();
    }
    void quitPeer(platform::Pid pid) { peer(pid).app.quit(); }
    // The user clicks into the field: its application comes to the front, the field focused.
    void clickPeerField(platform::Pid pid, std::size_t index) { desktop_.click(peer(pid).fields.at(index)); }
    std::optional<std::string> peerFieldValue(platform::Pid pid, std::size_t index)
    {
        return peer(pid).fields.at(index).value();
    }
    // Where the peer's field is on the screen, in accessibility coordinates.
    platform::Rect peerFieldFrame(platform::Pid pid, std::size_t index)
    {
        const auto& field = peer(pid).fields.at(index);
        const auto origin = field.attribute(platform::AX::position);
        const auto size = field.attribute(platform::AX::size);
        return platform::Rect{origin ? std::get<platform::Point>(*origin) : platform::Point{},
                              size ? std::get<platform::Size>(*size) : platform::Size{}};
    }

    void pressKey(platform::KeyCode keyCode, std::uint64_t flags = 0) { desktop_.pressKey(keyCode, flags); }
    void typeText(std::string_view text) { desktop_.typeText(text); }
    void moveMouse(platform::Point location) { desktop_.moveMouse(location); }
    // One of the program's own windows takes the keyboard focus.
    void focusOwnWindow() { desktop_.setOwnWindowHasKeyFocus(true); }

private:
    struct Peer {
        platform::sim::SimApp app;
        std::vector<platform::sim::SimElement> fields;
    };

    Peer& peer(platform::Pid pid)
    {
        for (auto& p : peers_) {
            if (p.app.pid() == pid)
                return p;
        }
        throw std::out_of_range("no such peer");
    }

    platform::sim::SimDesktop desktop_;
    std::vector<Peer> peers_;
};

}  // namespace contract
