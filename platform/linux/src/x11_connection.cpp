#include "x11_connection.h"

#include <cstdlib>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
// The XKB header names a field "explicit", which C++ keeps for itself.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include "linux_log.h"

namespace platform::linux_desktop {
namespace {

constexpr xcb_keysym_t numLockKeysym = 0xff7f;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> own(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

namespace {

// The display named by $DISPLAY and the root of its screen; null with the reason when none.
xcb_connection_t* connectToDisplay(std::string& error, xcb_window_t& root)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = std::getenv("WAYLAND_DISPLAY")
                    ? "no X11 display: this Wayland session offers no XWayland display (DISPLAY is not set)"
                    : "no X11 display: DISPLAY is not set";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error = std::string("cannot open the X11 display ") + display;
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        error = std::string("the X11 display ") + display + " has no such screen";
        return nullptr;
    }
    root = screens.data->root;
    return connection;
}

}  // namespace

std::shared_ptr<X11Connection> X11Connection::open(std::string& error)
{
    xcb_window_t root = XCB_NONE;
    xcb_connection_t* connection = connectToDisplay(error, root);
    if (!connection)
        return nullptr;
    return std::shared_ptr<X11Connection>(new X11Connection(connection, root));
}

bool X11Connection::canOpen(std::string& error)
{
    xcb_window_t root = XCB_NONE;
    xcb_connection_t* connection = connectToDisplay(error, root);
    if (!connection)
        return false;
    xcb_disconnect(connection);
    return true;
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root)
{
    if (const auto* xtest = xcb_get_extension_data(connection_, &xcb_test_id); xtest && xtest->present) {
        auto version = own(xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));
        hasXTest_ = version != nullptr;
    }
    if (const auto* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id); xfixes && xfixes->present) {
        auto version = own(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (version)
            xfixesFirstEvent_ = xfixes->first_event;
    }
    if (!hasXTest_)
        qCInfo(lcX11) << "the X server has no XTest: no synthetic keystrokes";
    watchKeys();
    if (!xfixesFirstEvent_)
        qCInfo(lcX11) << "the X server has no XFixes: clipboard owners are not noticed";

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatchPending(); });
    // A round trip made anywhere reads the events that came before its reply off the socket
    // into the queue, where the socket's notice no longer tells of them: they are handled
    // before the loop sleeps (without a read, so an idle loop costs nothing).
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier_, [this] { dispatchQueued(); });
    else
        qCWarning(lcX11) << "no event loop yet: events a round trip reads may wait for the next one";
    // Keyboard map changes reach every client; they invalidate the key symbols.
    addListener([this](const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
            if (keySymbols_)
                xcb_refresh_keyboard_mapping(keySymbols_, const_cast<xcb_mapping_notify_event_t*>(&mapping));
            numLockMask_.reset();
        } else if (xkbFirstEvent_ && type == *xkbFirstEvent_) {
            // Every XKB notice we asked for is a new keyboard or a new map: read it afresh.
            if (keySymbols_)
                xcb_key_symbols_free(keySymbols_);
            keySymbols_ = nullptr;
            numLockMask_.reset();
        }
    });
}

X11Connection::~X11Connection()
{
    delete notifier_;
    if (keySymbols_)
        xcb_key_symbols_free(keySymbols_);
    xcb_disconnect(connection_);
}

std::optional<std::uint8_t> X11Connection::xfixesSelectionNotifyCode() const
{
    if (!xfixesFirstEvent_)
        return std::nullopt;
    return static_cast<std::uint8_t>(*xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY);
}

xcb_atom_t X11Connection::atom(std::string_view name)
{
    if (auto it = atoms_.find(name); it != atoms_.end())
        return it->second;
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    dispatchSoon();
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE)
        atoms_.emplace(std::string(name), atom);
    return atom;
}

xcb_key_symbols_t* X11Connection::keySymbols()
{
    if (!keySymbols_)
        keySymbols_ = xcb_key_symbols_alloc(connection_);
    return keySymbols_;
}

std::uint16_t X11Connection::numLockMask()
{
    if (numLockMask_)
        return *numLockMask_;
    numLockMask_ = 0;
    ReplyPtr<xcb_keycode_t> numLockCodes = own(xcb_key_symbols_get_keycode(keySymbols(), numLockKeysym));
    auto mapping = own(xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    dispatchSoon();
    if (!mapping || !numLockCodes)
        return *numLockMask_;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t* n = numLockCodes.get(); code && *n != XCB_NO_SYMBOL; ++n) {
                if (*n == code)
                    *numLockMask_ |= static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return *numLockMask_;
}

std::array<std::uint16_t, 4> X11Connection::lockVariants()
{
    const std::uint16_t numLock = numLockMask();
    return {0, capsLockMask, numLock, static_cast<std::uint16_t>(capsLockMask | numLock)};
}

std::uint16_t X11Connection::modifiersWithoutLocks(std::uint16_t state)
{
    return state & ~(capsLockMask | numLockMask()) & 0xff;
}

int X11Connection::addListener(Listener listener)
{
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void X11Connection::removeListener(int id)
{
    listeners_.erase(id);
}

void X11Connection::dispatchSoon()
{
    if (dispatchQueued_)
        return;
    dispatchQueued_ = true;
    QMetaObject::invokeMethod(
        notifier_,
        [this] {
            dispatchQueued_ = false;
            dispatchPending();
        },
        Qt::QueuedConnection);
}

void X11Connection::flush()
{
    xcb_flush(connection_);
}

void X11Connection::sync()
{
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    dispatchPending();
}

void X11Connection::dispatchPending()
{
    dispatch(&xcb_poll_for_event);
}

void X11Connection::dispatchQueued()
{
    dispatch(&xcb_poll_for_queued_event);
}

void X11Connection::dispatch(xcb_generic_event_t* (*next)(xcb_connection_t*))
{
    if (dispatching_)
        return;  // a listener's own round trip; the outer loop picks the events up
    dispatching_ = true;
    while (xcb_generic_event_t* raw = next(connection_)) {
        auto event = own(raw);
        if (event->response_type == 0) {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
            qCInfo(lcX11) << "X11 error" << error->error_code << "for request" << error->major_code;
            continue;
        }
        noteKeyEvent(*event);
        // Key presses reach this connection only through its grabs, reported on the root.
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        const bool grabbedPress = (event->response_type & 0x7f) == XCB_KEY_PRESS && press->event == root_;
        pressClaimed_ = false;
        // Copy the ids first: a listener may remove itself or another.
        std::vector<int> ids;
        for (const auto& [id, listener] : listeners_)
            ids.push_back(id);
        for (int id : ids) {
            if (auto it = listeners_.find(id); it != listeners_.end()) {
                Listener listener = it->second;
                listener(*event);
            }
        }
        if (grabbedPress)
            answer(*press);
    }
    dispatching_ = false;
    if (xcb_connection_has_error(connection_))
        qCInfo(lcX11) << "the X11 connection broke";
}

void X11Connection::watchKeys()
{
    const auto* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!xinput || !xinput->present) {
        qCInfo(lcX11) << "the X server has no XInput: automatic key repeats are not told apart";
        return;
    }
    auto version = own(xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2),
                                                        nullptr));
    // Raw events reach a client whoever else grabs the keyboard only from version 2.1 on.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        qCInfo(lcX11) << "the X server's XInput is older than 2.1: automatic key repeats are not told apart";
        return;
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    if (!succeeded(xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head), "watching the keys"))
        return;
    xinputOpcode_ = xinput->major_opcode;

    // This client hears of each automatic repeat as one more press: without the flag the
    // server sends it a release before every repeat, which would pass for the key going up.
    auto xkb = own(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
    auto flags = xkb && xkb->supported
                     ? own(xcb_xkb_per_client_flags_reply(
                           connection_,
                           xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                                    XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                                    XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                           nullptr))
                     : own<xcb_xkb_per_client_flags_reply_t>(nullptr);
    if (!flags || !(flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT)) {
        qCInfo(lcX11) << "the X server cannot tell this client its repeats apart: automatic key repeats are not told apart";
        xinputOpcode_.reset();
        return;
    }
    // A client that speaks XKB no longer gets the core MappingNotify for a new layout
    // (setxkbmap): ask for XKB's own notices of it, which invalidate the key symbols.
    if (const auto* extension = xcb_get_extension_data(connection_, &xcb_xkb_id); extension && extension->present) {
        constexpr std::uint16_t mapChanges = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        if (succeeded(xcb_xkb_select_events_checked(connection_, XCB_XKB_ID_USE_CORE_KBD, mapChanges, 0, mapChanges,
                                                    0xff, 0xff, nullptr),
                      "watching the keyboard layout"))
            xkbFirstEvent_ = extension->first_event;
    }

    // The keyboard that XTest's keys go down on: a modifier held there can be let go for a
    // synthetic keystroke and pressed again after it.
    auto devices = own(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices)
        return;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        if (it.data->type != XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
            continue;
        const std::string_view name(xcb_input_xi_device_info_name(it.data), it.data->name_len);
        if (name.find("XTEST") != std::string_view::npos)
            syntheticKeyboard_ = it.data->deviceid;
    }
}

void X11Connection::noteKeyEvent(const xcb_generic_event_t& event)
{
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_GE_GENERIC && xinputOpcode_) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension != *xinputOpcode_)
            return;
        const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
        const auto key = static_cast<xcb_keycode_t>(raw.detail);
        if (generic.event_type == XCB_INPUT_RAW_KEY_PRESS) {
            // A raw press is the key going down: repeats make none.
            heldKeys_[key] = raw.sourceid;
            grabbedSinceDown_.erase(key);
        } else if (generic.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            heldKeys_.erase(key);
            grabbedSinceDown_.erase(key);
            if (shortcutGrab_ && shortcutGrab_->first == key)
                shortcutGrab_.reset();
        }
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        // A release that came while a grab of ours was active: its raw event stays with the
        // grab, so this is where the key is seen going up.
        const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
        if (release.event == root_) {
            heldKeys_.erase(release.detail);
            grabbedSinceDown_.erase(release.detail);
            if (shortcutGrab_ && shortcutGrab_->first == release.detail)
                shortcutGrab_.reset();
        }
        return;
    }
    if (type == XCB_KEY_PRESS) {
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (press.event != root_)
            return;
        currentPress_ = std::pair(press.time, press.detail);
        currentPressRepeats_ = xinputOpcode_ && grabbedSinceDown_.count(press.detail) > 0;
        grabbedSinceDown_.insert(press.detail);
    }
}

bool X11Connection::isRepeat(const xcb_key_press_event_t& press) const
{
    return currentPress_ == std::pair(press.time, press.detail) && currentPressRepeats_;
}

void X11Connection::claimPress()
{
    pressClaimed_ = true;
}

void X11Connection::answer(const xcb_key_press_event_t& press)
{
    const auto grab = grabs_.find({press.detail, modifiersWithoutLocks(press.state)});
    const bool async = grab != grabs_.end() && grab->second.mode() == GrabMode::async;
    if (pressClaimed_ && async) {
        // A shortcut's grab is left to end with its key's release, as the server ends it:
        // ended at once, the window manager may keep the focus from a panel the shortcut
        // opens. A synthetic keystroke ends it first (endShortcutGrab).
        shortcutGrab_ = std::pair(press.detail, press.time);
    } else if (pressClaimed_) {
        // Ending the grab drops the press and thaws a keyboard frozen for it; the keys that
        // follow, the press's own release included, go where the user types.
        xcb_ungrab_keyboard(connection_, press.time);
    } else {
        // Hands the press on as if nothing had grabbed it. A press whose grab was withdrawn
        // or whose listener is gone still arrives here and is answered like any other.
        xcb_allow_events(connection_, XCB_ALLOW_REPLAY_KEYBOARD, press.time);
    }
    pressClaimed_ = false;
    xcb_flush(connection_);
}

void X11Connection::endShortcutGrab()
{
    if (!shortcutGrab_)
        return;
    xcb_ungrab_keyboard(connection_, shortcutGrab_->second);
    shortcutGrab_.reset();
}

void X11Connection::sendGrab(xcb_keycode_t key, std::uint16_t modifiers, GrabMode mode, bool checked, bool* granted)
{
    const std::uint8_t keyboardMode = mode == GrabMode::sync ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC;
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t locks : lockVariants()) {
        const auto cookie = xcb_grab_key_checked(connection_, 0, root_, modifiers | locks, key, XCB_GRAB_MODE_ASYNC,
                                                 keyboardMode);
        if (checked)
            cookies.push_back(cookie);
        else
            xcb_discard_reply(connection_, cookie.sequence);
    }
    bool ok = true;
    for (auto cookie : cookies)
        ok = succeeded(cookie, "grabbing a key") && ok;
    if (granted)
        *granted = ok;
}

bool X11Connection::grabKey(xcb_keycode_t key, std::uint16_t modifiers, GrabMode mode)
{
    GrabCount& count = grabs_[{key, modifiers}];
    const bool first = count.async + count.sync == 0;
    const GrabMode before = count.mode();
    (mode == GrabMode::sync ? count.sync : count.async) += 1;
    if (!first && count.mode() == before)
        return true;
    // A grab of the same combination by the same client replaces the one it had.
    bool granted = true;
    sendGrab(key, modifiers, count.mode(), first, &granted);
    if (!granted) {
        // Another client holds the combination (or part of it): leave none of ours behind.
        for (std::uint16_t locks : lockVariants())
            xcb_ungrab_key(connection_, key, root_, modifiers | locks);
        grabs_.erase({key, modifiers});
        flush();
        return false;
    }
    flush();
    return true;
}

void X11Connection::ungrabKey(xcb_keycode_t key, std::uint16_t modifiers, GrabMode mode)
{
    auto it = grabs_.find({key, modifiers});
    if (it == grabs_.end())
        return;
    GrabCount& count = it->second;
    int& held = mode == GrabMode::sync ? count.sync : count.async;
    if (held == 0)
        return;
    const GrabMode before = count.mode();
    --held;
    if (count.async + count.sync == 0) {
        // A press frozen by the grab and still on its way is answered when it arrives, as
        // every grabbed press is.
        for (std::uint16_t locks : lockVariants())
            xcb_ungrab_key(connection_, key, root_, modifiers | locks);
        grabs_.erase(it);
    } else if (count.mode() != before) {
        sendGrab(key, modifiers, count.mode(), false, nullptr);
    }
    flush();
}

bool X11Connection::succeeded(xcb_void_cookie_t cookie, const char* what)
{
    dispatchSoon();
    if (auto error = own(xcb_request_check(connection_, cookie))) {
        qCInfo(lcX11) << what << "failed with X11 error" << error->error_code;
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint32_t>> X11Connection::cardinals(xcb_window_t window, xcb_atom_t property,
                                                                    xcb_atom_t type)
{
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr));
    dispatchSoon();
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::optional<std::string> X11Connection::text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr));
    dispatchSoon();
    if (!reply || reply->type != type || reply->format != 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace platform::linux_desktop
