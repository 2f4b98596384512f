// A clipboard owner that misbehaves, for the desktop tests: it takes the CLIPBOARD selection
// and then answers the program the way a stuck, slow, dying or lying application would.
// Prints "owned" once the selection is its own, then serves requests until it is killed.
//   silent           answers no request at all
//   targets N        offers N made-up targets beside its text, "many targets"
//   stall TARGET     offers TARGET ("UTF8_STRING" or "image/png") in increments: the first
//                    piece comes, the rest never does
//   die TARGET       the same, but it exits after the first piece
//   marker refuse    offers a text, "hunter2", with the password-manager hint, and refuses
//                    to hand the hint over
//   marker silent    the same, but it never answers the hint's request
//   marker VALUE     the same, with the hint's value VALUE (escapes: \n)
// Plain xcb, so nothing between the test and the protocol smooths anything over.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* x = nullptr;

xcb_atom_t atom(const std::string& name)
{
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

std::string unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(x, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(x);
}

void answer(const xcb_selection_request_event_t& request, xcb_atom_t type, int format, const void* data,
            std::uint32_t units)
{
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, property, type, std::uint8_t(format), units, data);
    notify(request, property);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: nimbra_hostile_owner MODE [ARGUMENT]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string argument = argc > 2 ? argv[2] : "";
    x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targetsAtom = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t incr = atom("INCR");
    const xcb_atom_t hint = atom("x-kde-passwordManagerHint");
    const xcb_atom_t slowTarget = mode == "stall" || mode == "die" ? atom(argument) : XCB_NONE;

    std::string text = "many targets";
    std::vector<xcb_atom_t> offered{targetsAtom, utf8};
    if (mode == "targets") {
        // Named in bulk: one round trip for all of them.
        const int count = std::atoi(argument.c_str());
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (int i = 0; i < count; ++i) {
            const std::string name = "application/x-made-up-" + std::to_string(i);
            cookies.push_back(xcb_intern_atom(x, 0, std::uint16_t(name.size()), name.c_str()));
        }
        for (auto cookie : cookies) {
            auto* reply = xcb_intern_atom_reply(x, cookie, nullptr);
            if (reply)
                offered.push_back(reply->atom);
            std::free(reply);
        }
    } else if (mode == "marker") {
        text = "hunter2";
        offered.push_back(hint);
    } else if (slowTarget != XCB_NONE) {
        offered = {targetsAtom, slowTarget};
    }

    // A time of the server's own for the claim: a property change on the window tells it.
    xcb_change_property(x, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(x);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (auto* event = xcb_wait_for_event(x)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            now = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (now != XCB_CURRENT_TIME)
            break;
    }
    xcb_set_selection_owner(x, window, clipboard, now);
    auto* owner = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned)
        return 1;
    std::cout << "owned" << std::endl;

    // Increments under way: the requestor's window and property, and how many pieces went.
    struct Transfer {
        xcb_atom_t property;
        int piecesSent = 0;
    };
    std::map<xcb_window_t, Transfer> transfers;
    const std::string piece(4096, 'x');

    while (auto* event = xcb_wait_for_event(x)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST && mode != "silent") {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (request.target == targetsAtom) {
                answer(request, XCB_ATOM_ATOM, 32, offered.data(), std::uint32_t(offered.size()));
            } else if (request.target == hint && mode == "marker") {
                if (argument == "refuse")
                    notify(request, XCB_NONE);
                else if (argument != "silent") {
                    const std::string value = unescaped(argument);
                    answer(request, utf8, 8, value.data(), std::uint32_t(value.size()));
                }
            } else if (slowTarget != XCB_NONE && request.target == slowTarget) {
                // Increments: announce a size, then a piece for each deletion of the property.
                const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(x, request.requestor, XCB_CW_EVENT_MASK, values);
                const std::uint32_t size = 1u << 20;
                answer(request, incr, 32, &size, 1);
                transfers[request.requestor] = Transfer{request.property != XCB_NONE ? request.property : request.target};
            } else if (request.target == utf8 && slowTarget == XCB_NONE) {
                answer(request, utf8, 8, text.data(), std::uint32_t(text.size()));
            } else {
                notify(request, XCB_NONE);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            auto transfer = transfers.find(notice.window);
            if (transfer != transfers.end() && notice.atom == transfer->second.property
                && notice.state == XCB_PROPERTY_DELETE) {
                if (transfer->second.piecesSent == 0) {
                    xcb_change_property(x, XCB_PROP_MODE_REPLACE, notice.window, notice.atom, slowTarget, 8,
                                        std::uint32_t(piece.size()), piece.data());
                    xcb_flush(x);
                    ++transfer->second.piecesSent;
                } else if (mode == "die") {
                    std::free(event);
                    xcb_disconnect(x);
                    return 0;
                }
                // "stall": the rest never comes.
            }
        }
        std::free(event);
    }
    return 0;
}
