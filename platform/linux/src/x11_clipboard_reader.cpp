#include "x11_clipboard_reader.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::linux_desktop {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

}  // namespace

X11ClipboardReader::X11ClipboardReader(std::chrono::milliseconds timeout, std::size_t sizeLimit)
    : timeout_(timeout), sizeLimit_(sizeLimit)
{
}

X11ClipboardReader::~X11ClipboardReader()
{
    disconnect();
}

bool X11ClipboardReader::connected()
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

void X11ClipboardReader::disconnect()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = XCB_NONE;
    atoms_.clear();
    names_.clear();
}

xcb_atom_t X11ClipboardReader::atom(const std::string& name)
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

template <typename Wanted>
std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> X11ClipboardReader::next(
    std::chrono::steady_clock::time_point deadline, Wanted wanted)
{
    for (;;) {
        while (auto* event = xcb_poll_for_event(connection_)) {
            auto held = owned(event);
            if (wanted(*held))
                return held;
        }
        if (xcb_connection_has_error(connection_))
            return owned<xcb_generic_event_t>(nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return owned<xcb_generic_event_t>(nullptr);
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

std::optional<std::pair<xcb_atom_t, Bytes>> X11ClipboardReader::take(xcb_atom_t property, std::size_t sizeLimit)
{
    auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, true, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         std::uint32_t(sizeLimit / 4 + 1)),
        nullptr));
    if (!reply || reply->bytes_after > 0)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const auto length = std::size_t(xcb_get_property_value_length(reply.get()));
    return std::pair{reply->type, Bytes(bytes, bytes + length)};
}

std::optional<std::pair<xcb_atom_t, Bytes>> X11ClipboardReader::convert(xcb_atom_t target, xcb_timestamp_t time)
{
    const xcb_atom_t property = atom("NIMBRA_CLIPBOARD");
    xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), target, property, time);
    xcb_flush(connection_);

    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    // An answer to an earlier request that gave up waiting is not this one's.
    auto notified = next(deadline, [&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        return notify.requestor == window_ && notify.target == target && notify.time == time;
    });
    if (!notified)
        return std::nullopt;
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property == XCB_NONE)
        return std::nullopt;  // refused: another owner by now, or not this target

    auto first = take(property, sizeLimit_);
    if (!first || first->first != atom("INCR"))
        return first;
    // In increments: each piece comes as a new value of the property, which taking it
    // deletes; an empty piece ends the transfer.
    std::pair<xcb_atom_t, Bytes> whole{XCB_NONE, {}};
    for (;;) {
        auto changed = next(deadline, [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notice.window == window_ && notice.atom == property && notice.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!changed)
            return std::nullopt;
        auto piece = take(property, sizeLimit_ - whole.second.size());
        if (!piece)
            return std::nullopt;
        if (piece->second.empty())
            return whole;
        whole.first = piece->first;
        whole.second.insert(whole.second.end(), piece->second.begin(), piece->second.end());
    }
}

std::optional<std::vector<std::string>> X11ClipboardReader::targets(xcb_timestamp_t time)
{
    if (!connected())
        return std::nullopt;
    auto reply = convert(atom("TARGETS"), time);
    if (!reply || reply->first != XCB_ATOM_ATOM)
        return std::nullopt;
    const Bytes& bytes = reply->second;
    std::vector<xcb_atom_t> atoms(bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    // Names not seen before are asked for together: one wait for all of them.
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (xcb_atom_t value : atoms) {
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
    for (xcb_atom_t value : atoms) {
        if (auto known = names_.find(value); known != names_.end())
            names.push_back(known->second);
    }
    return names;
}

std::optional<Bytes> X11ClipboardReader::read(const std::string& target, xcb_timestamp_t time)
{
    if (!connected())
        return std::nullopt;
    auto reply = convert(atom(target), time);
    if (!reply)
        return std::nullopt;
    return std::move(reply->second);
}

}  // namespace platform::linux_desktop
