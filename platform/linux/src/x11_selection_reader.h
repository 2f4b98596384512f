#pragma once

// Reads what another application offers on the CLIPBOARD, over a connection of the reader's
// own, on a background thread: the pasteboard keeps one for its small reads made on every copy
// (the list of targets, a text, a hint), where connecting anew for each would cost more than
// the read; a large transfer (an image comes over in increments) gets a reader of its own, so
// it waits on no other read. The owner is not trusted: a transfer gives up when the owner is
// silent for a while, when it has taken too long as a whole, and at once when the owner's
// window goes away. A reader is used by one thread at a time.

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
    struct Limits {
        // A transfer gives up when the owner has said nothing for this long,
        std::chrono::milliseconds silence;
        // or when the whole of it takes longer than this,
        std::chrono::milliseconds whole;
        // and refuses data beyond this many bytes.
        std::size_t size;
    };

    // How a read ended; tooLarge when the data would grow beyond the size limit.
    enum class Outcome { whole, failed, tooLarge };
    struct Read {
        Outcome outcome = Outcome::failed;
        Bytes data;  // when whole
    };

    explicit X11SelectionReader(Limits limits);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The targets' names (atom names such as "UTF8_STRING" or "image/png") the owner at
    // `time` (the stamp of its taking over; XCB_CURRENT_TIME for whoever holds it now)
    // offers; nothing when no owner answers.
    std::optional<std::vector<std::string>> targets(xcb_timestamp_t time);

    // The bytes of one target as the owner at `time` holds them, when no more than `sizeLimit`
    // (and the reader's own limit). Failed when there is no display, no owner, the owner
    // refuses, goes silent, goes away or takes too long.
    Read read(const std::string& target, xcb_timestamp_t time, std::size_t sizeLimit);

    // The same bytes, handed to the sink piece by piece as they come, each straight from the
    // X server's reply; true when all came over. The sink's false stops the transfer.
    bool readPieces(const std::string& target, xcb_timestamp_t time, const PieceSink& sink);

private:
    template <typename T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    bool connected();
    void disconnect();
    xcb_atom_t atom(const std::string& name);
    // The transfer of one target, each piece handed on as it comes, of at most `sizeLimit`
    // bytes; `announced` hears the size an owner that sends in increments gives beforehand (at
    // least that many follow).
    Outcome transfer(xcb_atom_t target, xcb_timestamp_t time, std::size_t sizeLimit,
                     const std::function<void(std::size_t)>& announced,
                     const std::function<bool(xcb_atom_t type, std::span<const std::uint8_t>)>& sink);
    // The window that owns the selection now, watched so that its going away ends the wait
    // for it at once; nothing when there is no owner or it is gone already.
    std::optional<xcb_window_t> watchOwner();
    void unwatch(xcb_window_t owner);
    // The next event `wanted` accepts; nothing once the owner has been silent too long, the
    // transfer's time is up or the owner's window has gone.
    template <typename Wanted>
    Reply<xcb_generic_event_t> next(std::chrono::steady_clock::time_point end, xcb_window_t owner, Wanted wanted);
    // Takes the property off the window, handing its bytes to `each` with its type, part by
    // part; failed when it cannot be read or `each` says stop, tooLarge when it holds more than
    // `sizeLimit` bytes.
    template <typename Each>
    Outcome take(xcb_atom_t property, std::size_t sizeLimit, Each each);

    Limits limits_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<xcb_atom_t, std::string> names_;
};

}  // namespace platform::linux_desktop
