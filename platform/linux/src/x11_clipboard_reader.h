#pragma once

// The main loop's reads of another application's CLIPBOARD: its list of targets, a text, a
// hint. They are small and made on every copy, so one connection is kept for them; going
// through the toolkit's clipboard or connecting anew for each would cost more than the read.
// One thread only.

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "platform/bytes.h"

namespace platform::linux_desktop {

class X11ClipboardReader {
public:
    X11ClipboardReader(std::chrono::milliseconds timeout, std::size_t sizeLimit);
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    // The targets' names (atom names such as "UTF8_STRING" or "image/png") the owner at
    // `time` offers; nothing when no owner answers.
    std::optional<std::vector<std::string>> targets(xcb_timestamp_t time);

    // The bytes of one target as the owner at `time` holds them.
    std::optional<Bytes> read(const std::string& target, xcb_timestamp_t time);

private:
    bool connected();
    void disconnect();
    xcb_atom_t atom(const std::string& name);
    // The owner's answer for `target` and its type, whole, its increments gathered.
    std::optional<std::pair<xcb_atom_t, Bytes>> convert(xcb_atom_t target, xcb_timestamp_t time);
    // The next event `wanted` accepts, or nothing once the deadline has passed.
    template <typename Wanted>
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> next(std::chrono::steady_clock::time_point deadline,
                                                                     Wanted wanted);
    // Takes the property off the window: its type and bytes.
    std::optional<std::pair<xcb_atom_t, Bytes>> take(xcb_atom_t property, std::size_t sizeLimit);

    std::chrono::milliseconds timeout_;
    std::size_t sizeLimit_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<xcb_atom_t, std::string> names_;
};

}  // namespace platform::linux_desktop
