// The side-by-side script's hands and eyes on the private desktop: a separate X11 client that
// makes the copies (owns the CLIPBOARD and serves it, in increments when large), notes when a
// program first asks for them (its look), presses shortcuts through XTest, watches a program's
// window get mapped and painted, and measures how long a program's main thread takes to answer
// _NET_WM_PING. Nothing of it runs inside the programs measured.
//
// Driven line by line on standard input; every answer is one line on standard output, with
// times in CLOCK_MONOTONIC seconds (Python's time.monotonic()):
//   copy text|MIME FILE    own the clipboard with FILE's bytes  -> copied T; later: looked T
//   windows PID            windows of PID that answer pings     -> windows ID...
//   ping-start ID          ping ID every 10 ms                  -> pinging
//   ping-stop                                                   -> stall MS PINGS
//   panel PID KEYS|-       press KEYS (ctrl+shift+v) or wait    -> pressed T; later:
//                          for the script to ask the program       panel ID MAPPED PAINTED
//   key KEYS               press and release KEYS               -> pressed T
//   quit

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

double monotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply)
{
    return Reply<T>(reply, &std::free);
}

void say(const std::string& line)
{
    std::cout << line << '\n' << std::flush;
}

constexpr std::size_t chunkSize = 1 << 20;  // as large as xclip's increments
constexpr double pingInterval = 0.010;
constexpr double panelTimeout = 10.0;

class Probe {
public:
    Probe()
    {
        x_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x_)) {
            std::cerr << "no X display\n";
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        window_ = xcb_generate_id(x_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Ping answers come back to the root window, sent to its structure listeners (Qt's
        // choice of mask); new top-levels show up among its substructure.
        const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &rootEvents);
        symbols_ = xcb_key_symbols_alloc(x_);
        xcb_flush(x_);
    }

    ~Probe()
    {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(x_);
    }

    int run()
    {
        std::string pendingInput;
        for (;;) {
            pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(x_), POLLIN, 0}};
            const int timeout = (panel_ && panel_->mapped) ? 1 : (pinged_ ? 2 : 50);
            poll(fds, 2, timeout);
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[4096];
                const ssize_t n = read(0, buffer, sizeof buffer);
                if (n <= 0)
                    return 0;
                pendingInput.append(buffer, std::size_t(n));
                for (std::size_t end; (end = pendingInput.find('\n')) != std::string::npos;) {
                    const std::string line = pendingInput.substr(0, end);
                    pendingInput.erase(0, end + 1);
                    if (!command(line))
                        return 0;
                }
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
                handle(*event);
                std::free(event);
            }
            if (xcb_connection_has_error(x_))
                return 1;
            tickPing();
            tickPanel();
            xcb_flush(x_);
        }
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::size_t offset = 0;
        bool finished = false;
    };

    struct Panel {
        int pid = 0;
        double pressed = 0;
        std::set<xcb_window_t> watched;
        xcb_window_t window = XCB_NONE;
        bool mapped = false;
        double mappedAt = 0;
    };

    bool command(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "copy") {
            std::string mime, path;
            words >> mime >> path;
            copy(mime, path);
        } else if (verb == "windows") {
            int pid = 0;
            words >> pid;
            std::string answer = "windows";
            for (xcb_window_t window : windowsOf(pid, true))
                answer += " " + std::to_string(window);
            say(answer);
        } else if (verb == "ping-start") {
            words >> pingTarget_;
            longestPing_ = 0;
            pings_ = 0;
            pinged_ = true;
            outstanding_.reset();
            lastPingSent_ = 0;
            say("pinging");
        } else if (verb == "ping-stop") {
            pinged_ = false;
            double longest = longestPing_;
            if (outstanding_)
                longest = std::max(longest, monotonic() - outstanding_->second);
            say("stall " + std::to_string(longest * 1000) + " " + std::to_string(pings_));
        } else if (verb == "panel") {
            std::string keys;
            Panel panel;
            words >> panel.pid >> keys;
            for (xcb_window_t window : windowsOf(panel.pid, false))
                watch(panel, window);
            panel_ = std::move(panel);
            waitForServer();  // the watches hold before the key goes down
            panel_->pressed = keys == "-" ? monotonic() : press(keys);
            say("pressed " + std::to_string(panel_->pressed));
        } else if (verb == "key") {
            std::string keys;
            words >> keys;
            say("pressed " + std::to_string(press(keys)));
        } else if (verb == "quit") {
            return false;
        }
        return true;
    }

    // --- the clipboard ---------------------------------------------------------------------

    void copy(const std::string& mime, const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        targets_.clear();
        if (mime == "text") {
            for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
                targets_.push_back(atom(name));
        } else {
            targets_.push_back(atom(mime));
        }
        transfers_.clear();
        ownedAt_ = serverTime();
        xcb_set_selection_owner(x_, window_, atom("CLIPBOARD"), ownedAt_);
        auto owner = own(xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, atom("CLIPBOARD")), nullptr));
        looked_ = false;
        say(owner && owner->owner == window_ ? "copied " + std::to_string(monotonic()) : "copy-refused");
    }

    // A server time for the ownership claim: the stamp of a property change on our window.
    xcb_timestamp_t serverTime()
    {
        xcb_change_property(x_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(x_);
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(x_);
            if (!event)
                std::exit(1);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto& notify = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify.window == window_ && notify.atom == XCB_ATOM_WM_NAME) {
                    const xcb_timestamp_t time = notify.time;
                    std::free(event);
                    return time;
                }
            }
            handle(*event);
            std::free(event);
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        if (!looked_) {
            looked_ = true;
            say("looked " + std::to_string(monotonic()) + " " + name(request.target));
        }
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.owner != window_ || ownedAt_ == 0
            || (request.time != XCB_CURRENT_TIME && request.time < ownedAt_)) {
            property = XCB_NONE;
        } else if (request.target == atom("TARGETS")) {
            std::vector<xcb_atom_t> list{atom("TARGETS"), atom("TIMESTAMP")};
            list.insert(list.end(), targets_.begin(), targets_.end());
            xcb_change_property(x_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(list.size()), list.data());
        } else if (request.target == atom("TIMESTAMP")) {
            xcb_change_property(x_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &ownedAt_);
        } else if (std::find(targets_.begin(), targets_.end(), request.target) != targets_.end()) {
            if (data_.size() <= chunkSize) {
                xcb_change_property(x_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    std::uint32_t(data_.size()), data_.data());
            } else {
                // Too large for one go: announce an increment transfer, sent as the reader
                // deletes each piece.
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(x_, request.requestor, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t size = std::uint32_t(data_.size());
                xcb_change_property(x_, XCB_PROP_MODE_REPLACE, request.requestor, property, atom("INCR"), 32, 1,
                                    &size);
                transfers_.push_back({request.requestor, property, request.target});
            }
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(x_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    }

    void continueTransfer(const xcb_property_notify_event_t& notify)
    {
        if (notify.state != XCB_PROPERTY_DELETE)
            return;
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != notify.window || it->property != notify.atom)
                continue;
            const std::size_t n = std::min(chunkSize, data_.size() - std::min(it->offset, data_.size()));
            xcb_change_property(x_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                                std::uint32_t(n), data_.data() + it->offset);
            it->offset += n;
            if (n == 0)
                transfers_.erase(it);  // the empty piece ends it
            return;
        }
    }

    // --- windows, pings, shortcuts ---------------------------------------------------------

    std::vector<xcb_window_t> windowsOf(int pid, bool pingable)
    {
        std::vector<xcb_window_t> found;
        std::vector<xcb_window_t> queue{root_};
        while (!queue.empty()) {
            const xcb_window_t window = queue.back();
            queue.pop_back();
            if (window != root_ && ownedBy(window, pid) && (!pingable || answersPing(window)))
                found.push_back(window);
            auto tree = own(xcb_query_tree_reply(x_, xcb_query_tree(x_, window), nullptr));
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        return found;
    }

    bool ownedBy(xcb_window_t window, int pid)
    {
        auto reply = own(xcb_get_property_reply(
            x_, xcb_get_property(x_, false, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
        return reply && xcb_get_property_value_length(reply.get()) == 4
               && *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get())) == std::uint32_t(pid);
    }

    bool answersPing(xcb_window_t window)
    {
        auto reply = own(xcb_get_property_reply(
            x_, xcb_get_property(x_, false, window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!reply)
            return false;
        const auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int n = xcb_get_property_value_length(reply.get()) / 4;
        return std::find(atoms, atoms + n, atom("_NET_WM_PING")) != atoms + n;
    }

    void tickPing()
    {
        if (!pinged_ || outstanding_ || monotonic() - lastPingSent_ < pingInterval)
            return;
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = pingTarget_;
        ping.type = atom("WM_PROTOCOLS");
        ping.data.data32[0] = atom("_NET_WM_PING");
        ping.data.data32[1] = ++pingSerial_;
        ping.data.data32[2] = pingTarget_;
        xcb_send_event(x_, false, pingTarget_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        lastPingSent_ = monotonic();
        outstanding_ = {pingSerial_, lastPingSent_};
    }

    void pong(const xcb_client_message_event_t& message)
    {
        if (message.type != atom("WM_PROTOCOLS") || message.data.data32[0] != atom("_NET_WM_PING") || !outstanding_
            || message.data.data32[1] != outstanding_->first)
            return;
        longestPing_ = std::max(longestPing_, monotonic() - outstanding_->second);
        ++pings_;
        outstanding_.reset();
    }

    double press(const std::string& keys)
    {
        std::vector<xcb_keycode_t> codes;
        std::stringstream parts(keys);
        for (std::string part; std::getline(parts, part, '+');) {
            static const std::map<std::string, xcb_keysym_t> named{
                {"ctrl", 0xffe3}, {"shift", 0xffe1}, {"alt", 0xffe9}, {"super", 0xffeb}, {"Escape", 0xff1b}};
            const auto found = named.find(part);
            const xcb_keysym_t symbol = found != named.end() ? found->second : xcb_keysym_t(part[0]);
            std::unique_ptr<xcb_keycode_t, decltype(&std::free)> code(xcb_key_symbols_get_keycode(symbols_, symbol),
                                                                      &std::free);
            if (code && *code)
                codes.push_back(*code);
        }
        const double at = monotonic();
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(x_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(x_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x_);
        return at;
    }

    void watch(Panel& panel, xcb_window_t window)
    {
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, window, XCB_CW_EVENT_MASK, &events);
        panel.watched.insert(window);
    }

    void mapped(xcb_window_t window)
    {
        if (!panel_ || panel_->mapped || !panel_->watched.count(window))
            return;
        // A window of the program: whether it was created before the key or after it, its
        // process id is set by now.
        if (!ownedBy(window, panel_->pid))
            return;
        auto geometry = own(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, window), nullptr));
        if (!geometry || geometry->width < 32 || geometry->height < 32)
            return;  // a tooltip or a one-pixel helper, not the panel
        panel_->window = window;
        panel_->mapped = true;
        panel_->mappedAt = monotonic();
    }

    // Painted once the window's pixels are no longer all one colour: Qt flushes a whole frame at
    // once, so the first such picture is the panel as drawn.
    void tickPanel()
    {
        if (!panel_)
            return;
        if (monotonic() - panel_->pressed > panelTimeout) {
            say("panel 0 -1 -1");
            panel_.reset();
            return;
        }
        if (!panel_->mapped)
            return;
        auto geometry = own(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, panel_->window), nullptr));
        if (!geometry)
            return;
        auto image = own(xcb_get_image_reply(
            x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, panel_->window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr));
        if (!image)
            return;
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
        const int n = xcb_get_image_data_length(image.get()) / 4;
        if (n == 0 || std::all_of(pixels, pixels + n, [first = pixels[0]](std::uint32_t p) { return p == first; }))
            return;
        say("panel " + std::to_string(panel_->window) + " " + std::to_string(panel_->mappedAt) + " "
            + std::to_string(monotonic()));
        panel_.reset();
    }

    void handle(const xcb_generic_event_t& event)
    {
        switch (event.response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
            break;
        case XCB_SELECTION_CLEAR:
            ownedAt_ = 0;
            break;
        case XCB_PROPERTY_NOTIFY:
            continueTransfer(reinterpret_cast<const xcb_property_notify_event_t&>(event));
            break;
        case XCB_CLIENT_MESSAGE:
            pong(reinterpret_cast<const xcb_client_message_event_t&>(event));
            break;
        case XCB_CREATE_NOTIFY:
            // New top-levels are born as children of the root; watch them for their mapping.
            if (panel_)
                watch(*panel_, reinterpret_cast<const xcb_create_notify_event_t&>(event).window);
            break;
        case XCB_MAP_NOTIFY:
            mapped(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
            break;
        default:
            break;
        }
    }

    xcb_atom_t atom(const std::string& name)
    {
        if (auto found = atoms_.find(name); found != atoms_.end())
            return found->second;
        auto reply = own(xcb_intern_atom_reply(x_, xcb_intern_atom(x_, false, std::uint16_t(name.size()), name.c_str()),
                                               nullptr));
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        atoms_[name] = value;
        return value;
    }

    std::string name(xcb_atom_t value)
    {
        auto reply = own(xcb_get_atom_name_reply(x_, xcb_get_atom_name(x_, value), nullptr));
        return reply ? std::string(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())))
                     : std::string("?");
    }

    void waitForServer()
    {
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }

    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_key_symbols_t* symbols_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;

    std::vector<char> data_;
    std::vector<xcb_atom_t> targets_;
    xcb_timestamp_t ownedAt_ = 0;
    bool looked_ = true;
    std::vector<Transfer> transfers_;

    bool pinged_ = false;
    xcb_window_t pingTarget_ = XCB_NONE;
    std::uint32_t pingSerial_ = 0;
    std::optional<std::pair<std::uint32_t, double>> outstanding_;
    double lastPingSent_ = 0;
    double longestPing_ = 0;
    int pings_ = 0;

    std::optional<Panel> panel_;
};

}  // namespace

int main()
{
    Probe probe;
    return probe.run();
}
