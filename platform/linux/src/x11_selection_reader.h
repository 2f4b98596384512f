#pragma once

// Reads what another application offers on the CLIPBOARD, over a connection of the reader's
// own: the main loop keeps one for its small reads made on every copy (the list of targets,
// a text, a hint), where going through the toolkit's clipboard or connecting anew for each
// would cost more than the read; a large transfer (an image comes over in increments) gets a
// reader of its own on a background thread, so it waits on no one's main loop. A reader is
// used by one thread at a time.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/bytes.h"

namespace platform::linux_desktop {

class X11SelectionReader {
public:
    // Every read gives up after `timeout` and refuses data beyond `sizeLimit` bytes.
    X11SelectionReader(std::chrono::milliseconds timeout, std::size_t sizeLimit);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The targets' names (atom names such as "UTF8_STRING" or "image/png") the owner at
    // `time` (the stamp of its taking over; XCB_CURRENT_TIME for whoever holds it now)
    // offers; nothing when no owner answers.
    std::optional<std::vector<std::string>> targets(xcb_timestamp_t time);

    // The bytes of one target as the owner at `time` holds them. Nothing when there is no
    // display, no owner, the owner refuses or gives up, the time-out passes, or the data
    // would grow beyond the size limit.
    std::optional<Bytes> read(const std::string& target, xcb_timestamp_t time);

    // The same bytes, handed to the sink piece by piece as they come, each straight from the
    // X server's reply; true when all came over. The sink's false stops the transfer.
    bool readPieces(const std::string& target, xcb_timestamp_t time, const PieceSink& sink);

private:
    template <typename T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    bool connected();
    void disconnect();
    xcb_atom_t atom(const std::string& name);
    // The transfer of one target, each piece handed on as it comes; `announced` hears the
    // size an owner that sends in increments gives beforehand (at least that many follow).
    bool transfer(xcb_atom_t target, xcb_timestamp_t time, const std::function<void(std::size_t)>& announced,
                  const std::function<bool(xcb_atom_t type, std::span<const std::uint8_t>)>& sink);
    // The next event `wanted` accepts, or nothing once the deadline has passed.
    template <typename Wanted>
    Reply<xcb_generic_event_t> next(std::chrono::steady_clock::time_point deadline, Wanted wanted);
    // Takes the property off the window, handing its bytes to `each` with its type, part by
    // part; false when it cannot be read, holds more than `sizeLimit` bytes, or `each` says stop.
    template <typename Each>
    bool take(xcb_atom_t property, std::size_t sizeLimit, Each each);

    std::chrono::milliseconds timeout_;
    std::size_t sizeLimit_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<xcb_atom_t, std::string> names_;
};

}  // namespace platform::linux_desktop
