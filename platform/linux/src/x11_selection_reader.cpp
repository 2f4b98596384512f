#include "x11_selection_reader.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace platform::linux_desktop {
namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply)
{
    return std::unique_ptr<T, decltype(&std::free)>(reply, &std::free);
}

// Replies are asked for in parts this large: a freed buffer this small stays with the
// allocator for the next part instead of going back to the system (its default trim bar is
// 128 KiB) to be faulted in again page by page, which costs more than the extra round trips;
// and the first bytes of a large piece reach the reader sooner.
constexpr std::size_t partBytes = 112 * 1024;

// A list of targets beyond this (sixteen thousand of them) is no offer anyone makes.
constexpr std::size_t targetsBytes = 64 * 1024;

}  // namespace

X11SelectionReader::X11SelectionReader(Limits limits) : limits_(limits) {}

X11SelectionReader::~X11SelectionReader()
{
    disconnect();
}

bool X11SelectionReader::connected()
{
    if (connection_ && !xcb_connection_has_error(connection_))
        return true;
    disconnect();
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        disconnect();
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return true;
}

void X11SelectionReader::disconnect()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = XCB_NONE;
    atoms_.clear();
    names_.clear();
}

xcb_atom_t X11SelectionReader::atom(const std::string& name)
{
    if (auto known = atoms_.find(name); known != atoms_.end())
        return known->second;
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, false, std::uint16_t(name.size()), name.c_str()), nullptr));
    if (!reply)
        return XCB_NONE;
    atoms_[name] = reply->atom;
    names_[reply->atom] = name;
    return reply->atom;
}

std::optional<xcb_window_t> X11SelectionReader::watchOwner()
{
    auto owner = owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("CLIPBOARD")), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked: an owner whose window is gone by now cannot be watched, nor read from.
    auto error = owned(xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, owner->owner, XCB_CW_EVENT_MASK, &events)));
    if (error)
        return std::nullopt;
    return owner->owner;
}

void X11SelectionReader::unwatch(xcb_window_t owner)
{
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, owner, XCB_CW_EVENT_MASK, &none);
    xcb_flush(connection_);
}

template <typename Wanted>
X11SelectionReader::Reply<xcb_generic_event_t> X11SelectionReader::next(std::chrono::steady_clock::time_point end,
                                                                        xcb_window_t owner, Wanted wanted)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = std::min(end, Clock::now() + limits_.silence);
    for (;;) {
        while (auto* event = xcb_poll_for_event(connection_)) {
            auto held = owned(event);
            if ((held->response_type & 0x7f) == XCB_DESTROY_NOTIFY
                && reinterpret_cast<const xcb_destroy_notify_event_t&>(*held).window == owner)
                return owned<xcb_generic_event_t>(nullptr);  // the owner is gone: nothing more comes
            if (wanted(*held))
                return held;
        }
        if (xcb_connection_has_error(connection_))
            return owned<xcb_generic_event_t>(nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return owned<xcb_generic_event_t>(nullptr);
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, int(left.count()) + 1);
    }
}

// The request for the last part deletes the property, so an owner sending in increments
// prepares the next piece while this one is handed on.
template <typename Each>
X11SelectionReader::Outcome X11SelectionReader::take(xcb_atom_t property, std::size_t sizeLimit, Each each)
{
    std::uint32_t offset = 0;  // in 32-bit units, as the request counts
    for (;;) {
        auto reply = owned(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, true, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                             std::uint32_t(partBytes / 4)),
            nullptr));
        if (!reply)
            return Outcome::failed;
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        const auto length = std::size_t(xcb_get_property_value_length(reply.get()));
        if (std::size_t(offset) * 4 + length + reply->bytes_after > sizeLimit)
            return Outcome::tooLarge;
        if (!each(reply->type, std::span<const std::uint8_t>(bytes, length)))
            return Outcome::failed;
        if (reply->bytes_after == 0)
            return Outcome::whole;
        if (length != partBytes)
            return Outcome::failed;  // a part cut short while more follows: not a reply we understand
        offset += std::uint32_t(partBytes / 4);
    }
}

X11SelectionReader::Outcome X11SelectionReader::transfer(
    xcb_atom_t target, xcb_timestamp_t time, std::size_t sizeLimit, const std::function<void(std::size_t)>& announced,
    const std::function<bool(xcb_atom_t, std::span<const std::uint8_t>)>& sink)
{
    sizeLimit = std::min(sizeLimit, limits_.size);
    const auto owner = watchOwner();
    if (!owner)
        return Outcome::failed;
    struct Unwatch {
        X11SelectionReader& reader;
        xcb_window_t owner;
        ~Unwatch() { reader.unwatch(owner); }
    } unwatch{*this, *owner};

    const xcb_atom_t property = atom("NIMBRA_SELECTION");
    const xcb_atom_t incrementalType = atom("INCR");
    xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), target, property, time);
    xcb_flush(connection_);

    const auto end = std::chrono::steady_clock::now() + limits_.whole;
    // An answer to an earlier request that gave up waiting is not this one's.
    auto notified = next(end, *owner, [&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        return notify.requestor == window_ && notify.target == target && notify.time == time;
    });
    if (!notified)
        return Outcome::failed;
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property == XCB_NONE)
        return Outcome::failed;  // refused: another owner by now, or not this target

    bool incremental = false;
    bool announcedTooMuch = false;
    const Outcome taken = take(property, sizeLimit, [&](xcb_atom_t type, std::span<const std::uint8_t> bytes) {
        if (type == incrementalType) {
            incremental = true;
            if (bytes.size() >= 4) {
                std::uint32_t size = 0;
                std::memcpy(&size, bytes.data(), 4);
                // At least that many follow.
                announcedTooMuch = size > sizeLimit;
                if (announced && !announcedTooMuch)
                    announced(size);
            }
            return !announcedTooMuch;
        }
        return sink(type, bytes);
    });
    if (announcedTooMuch)
        return Outcome::tooLarge;
    if (taken != Outcome::whole || !incremental)
        return taken;

    // In increments: each piece comes as a new value of the property, which taking it
    // deletes; an empty piece ends the transfer.
    std::size_t received = 0;
    for (;;) {
        auto changed = next(end, *owner, [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notice.window == window_ && notice.atom == property && notice.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!changed)
            return Outcome::failed;
        bool empty = true;
        const Outcome piece = take(property, sizeLimit - received, [&](xcb_atom_t type, std::span<const std::uint8_t> bytes) {
            if (bytes.empty())
                return true;
            empty = false;
            received += bytes.size();
            return sink(type, bytes);
        });
        if (piece != Outcome::whole)
            return piece;
        if (empty)
            return Outcome::whole;
    }
}

std::optional<std::vector<std::string>> X11SelectionReader::targets(xcb_timestamp_t time)
{
    if (!connected())
        return std::nullopt;
    Bytes bytes;
    bool atoms = true;
    const Outcome outcome = transfer(atom("TARGETS"), time, targetsBytes, nullptr,
                                     [&](xcb_atom_t type, std::span<const std::uint8_t> piece) {
                                         atoms = atoms && type == XCB_ATOM_ATOM;
                                         bytes.insert(bytes.end(), piece.begin(), piece.end());
                                         return true;
                                     });
    if (outcome != Outcome::whole || !atoms)
        return std::nullopt;
    std::vector<xcb_atom_t> offered(bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(offered.data(), bytes.data(), offered.size() * sizeof(xcb_atom_t));
    // Names not seen before are asked for together: one wait for all of them.
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (xcb_atom_t value : offered) {
        if (value != XCB_NONE && !names_.contains(value))
            asked.emplace_back(value, xcb_get_atom_name(connection_, value));
    }
    for (const auto& [value, cookie] : asked) {
        if (auto name = owned(xcb_get_atom_name_reply(connection_, cookie, nullptr))) {
            std::string text(xcb_get_atom_name_name(name.get()), std::size_t(xcb_get_atom_name_name_length(name.get())));
            names_[value] = text;
            atoms_[text] = value;
        }
    }
    std::vector<std::string> names;
    for (xcb_atom_t value : offered) {
        if (auto known = names_.find(value); known != names_.end())
            names.push_back(known->second);
    }
    return names;
}

X11SelectionReader::Read X11SelectionReader::read(const std::string& target, xcb_timestamp_t time, std::size_t sizeLimit)
{
    Read result;
    if (!connected())
        return result;
    result.outcome = transfer(
        atom(target), time, sizeLimit, [&](std::size_t size) { result.data.reserve(size); },
        [&](xcb_atom_t, std::span<const std::uint8_t> piece) {
            result.data.insert(result.data.end(), piece.begin(), piece.end());
            return true;
        });
    if (result.outcome != Outcome::whole)
        result.data = {};
    return result;
}

bool X11SelectionReader::readPieces(const std::string& target, xcb_timestamp_t time, const PieceSink& sink)
{
    if (!connected())
        return false;
    return transfer(atom(target), time, limits_.size, nullptr,
                    [&](xcb_atom_t, std::span<const std::uint8_t> piece) { return sink(piece); })
        == Outcome::whole;
}

}  // namespace platform::linux_desktop
