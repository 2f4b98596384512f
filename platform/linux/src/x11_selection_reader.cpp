#include "x11_selection_reader.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <memory>

namespace platform::linux_desktop::X11SelectionReader {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// Replies are asked for in parts this large: a freed buffer this small stays with the
// allocator for the next part instead of going back to the system (its default trim bar is
// 128 KiB) to be faulted in again page by page, which costs more than the extra round trips;
// and the first bytes of a large piece reach the reader sooner.
constexpr std::size_t partBytes = 112 * 1024;

class Session {
public:
    explicit Session(std::chrono::milliseconds timeout) : deadline_(std::chrono::steady_clock::now() + timeout) {}
    ~Session()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }

    bool open()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        return true;
    }

    xcb_atom_t atom(const std::string& name)
    {
        auto reply = owned(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, false, std::uint16_t(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The next event that `wanted` accepts, or nothing once the deadline has passed.
    template <typename Wanted>
    Reply<xcb_generic_event_t> next(Wanted wanted)
    {
        for (;;) {
            while (auto* event = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> held = owned(event);
                if (wanted(*held))
                    return held;
            }
            if (xcb_connection_has_error(connection_))
                return owned<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return owned<xcb_generic_event_t>(nullptr);
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
        }
    }

    // Takes the property off the window, handing its bytes to `each` with its type, part by
    // part, each straight from its reply; the request for the last part deletes it. False when
    // it cannot be read, holds more than sizeLimit bytes, or `each` says stop.
    template <typename Each>
    bool take(xcb_atom_t property, std::size_t sizeLimit, Each each)
    {
        std::uint32_t offset = 0;  // in 32-bit units, as the request counts
        for (;;) {
            auto reply = owned(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, true, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 std::uint32_t(partBytes / 4)),
                nullptr));
            if (!reply)
                return false;
            const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
            const auto length = std::size_t(xcb_get_property_value_length(reply.get()));
            if (std::size_t(offset) * 4 + length + reply->bytes_after > sizeLimit)
                return false;
            if (!each(reply->type, std::span<const std::uint8_t>(bytes, length)))
                return false;
            if (reply->bytes_after == 0)
                return true;
            if (length != partBytes)
                return false;  // a part cut short while more follows: not a reply we understand
            offset += std::uint32_t(partBytes / 4);
        }
    }

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t window() const { return window_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

// The transfer, each piece handed on as it comes; `announced` hears the size an owner that
// sends in increments gives beforehand (at least that many bytes follow).
bool transfer(const std::string& target, xcb_timestamp_t time, std::chrono::milliseconds timeout,
              std::size_t sizeLimit, const std::function<void(std::size_t)>& announced, const PieceSink& sink)
{
    Session session(timeout);
    if (!session.open())
        return false;
    const xcb_atom_t property = session.atom("NIMBRA_SELECTION");
    const xcb_atom_t incrementalType = session.atom("INCR");
    xcb_convert_selection(session.connection(), session.window(), session.atom("CLIPBOARD"), session.atom(target),
                          property, time);
    xcb_flush(session.connection());

    auto notified = session.next([](const xcb_generic_event_t& event) {
        return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY;
    });
    if (!notified)
        return false;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*notified);
    if (notify.property == XCB_NONE)
        return false;  // refused: another owner by now, or not this target

    bool incremental = false;
    const bool taken = session.take(property, sizeLimit, [&](xcb_atom_t type, std::span<const std::uint8_t> bytes) {
        if (type == incrementalType) {
            incremental = true;
            if (bytes.size() >= 4 && announced) {
                std::uint32_t size = 0;
                std::memcpy(&size, bytes.data(), 4);
                announced(std::min<std::size_t>(size, sizeLimit));
            }
            return true;
        }
        return sink(bytes);
    });
    if (!taken || !incremental)
        return taken;

    // In increments: each piece comes as a new value of the property, which taking it
    // deletes, so that the owner prepares the next while this one is handed on; an empty
    // piece ends the transfer.
    std::size_t received = 0;
    for (;;) {
        auto changed = session.next([&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notice.window == session.window() && notice.atom == property
                   && notice.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!changed)
            return false;
        bool empty = true;
        const bool piece = session.take(property, sizeLimit - received, [&](xcb_atom_t, std::span<const std::uint8_t> bytes) {
            if (bytes.empty())
                return true;
            empty = false;
            received += bytes.size();
            return sink(bytes);
        });
        if (!piece)
            return false;
        if (empty)
            return true;
    }
}

}  // namespace

std::optional<Bytes> read(const std::string& target, xcb_timestamp_t time, std::chrono::milliseconds timeout,
                          std::size_t sizeLimit)
{
    Bytes data;
    const bool whole = transfer(
        target, time, timeout, sizeLimit, [&](std::size_t size) { data.reserve(size); },
        [&](std::span<const std::uint8_t> piece) {
            data.insert(data.end(), piece.begin(), piece.end());
            return true;
        });
    if (!whole)
        return std::nullopt;
    return data;
}

bool readPieces(const std::string& target, xcb_timestamp_t time, std::chrono::milliseconds timeout,
                std::size_t sizeLimit, const PieceSink& sink)
{
    return transfer(target, time, timeout, sizeLimit, nullptr, sink);
}

}  // namespace platform::linux_desktop::X11SelectionReader
