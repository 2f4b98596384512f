#include "support/human_keyboard.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

namespace testsupport {
namespace {

template <class Reply>
std::unique_ptr<Reply, decltype(&std::free)> own(Reply* reply)
{
    return {reply, &std::free};
}

std::uint32_t keysymOf(char c)
{
    if (c == ' ')
        return 0x20;
    return static_cast<unsigned char>(c);  // lower-case letters and digits are their own symbols
}

}  // namespace

HumanKeyboard::HumanKeyboard() : x_(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(x_))
        throw std::runtime_error("no X11 display for the keyboard");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    symbols_ = xcb_key_symbols_alloc(x_);
}

HumanKeyboard::~HumanKeyboard()
{
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(x_);
}

xcb_keycode_t HumanKeyboard::keycode(std::uint32_t keysym)
{
    auto codes = own(xcb_key_symbols_get_keycode(symbols_, keysym));
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL)
        throw std::runtime_error("no key for key symbol " + std::to_string(keysym));
    return codes.get()[0];
}

void HumanKeyboard::play(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // XTest's time field is a pause the server waits, for this client only, before the step.
        xcb_test_fake_input(x_, step.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(step.keysym),
                            static_cast<std::uint32_t>(step.after), XCB_WINDOW_NONE, 0, 0, 0);
    }
    pending_ = xcb_get_input_focus(x_).sequence;
    waiting_ = true;
    xcb_flush(x_);
}

bool HumanKeyboard::played()
{
    if (!waiting_)
        return true;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(x_, pending_, &reply, &error))
        return false;
    std::free(reply);
    std::free(error);
    waiting_ = false;
    return true;
}

std::vector<HumanKeyboard::Step> HumanKeyboard::tap(std::uint32_t keysym, int holdMs, int after)
{
    return {down(keysym, after), up(keysym, holdMs)};
}

std::vector<HumanKeyboard::Step> HumanKeyboard::chord(const std::vector<std::uint32_t>& modifiers, std::uint32_t keysym,
                                                      int holdMs, int after)
{
    std::vector<Step> steps;
    int pause = after;
    for (std::uint32_t modifier : modifiers) {
        steps.push_back(down(modifier, pause));
        pause = 60;
    }
    steps.push_back(down(keysym, modifiers.empty() ? after : 80));
    steps.push_back(up(keysym, holdMs));
    pause = 50;
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        steps.push_back(up(*it, pause));
        pause = 40;
    }
    return steps;
}

std::vector<HumanKeyboard::Step> HumanKeyboard::typing(const std::string& text, int holdMs, int pitchMs, int after)
{
    // Each key goes down pitchMs after the one before and comes up holdMs after its own press;
    // with a pitch shorter than the hold, the next key is down before the last is up.
    struct Event {
        int at;
        Step step;
    };
    std::vector<Event> events;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at = after + int(i) * pitchMs;
        events.push_back({at, down(keysymOf(text[i]))});
        events.push_back({at + holdMs, up(keysymOf(text[i]))});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::vector<Step> steps;
    int last = 0;
    for (auto& event : events) {
        event.step.after = event.at - last;
        last = event.at;
        steps.push_back(event.step);
    }
    return steps;
}

void HumanKeyboard::sync()
{
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    waiting_ = false;
}

bool HumanKeyboard::isDown(std::uint32_t keysym)
{
    const xcb_keycode_t code = keycode(keysym);
    auto keymap = own(xcb_query_keymap_reply(x_, xcb_query_keymap(x_), nullptr));
    return keymap && (keymap->keys[code / 8] & (1 << (code % 8)));
}

bool HumanKeyboard::keyboardIsFree()
{
    auto grab = own(xcb_grab_keyboard_reply(
        x_, xcb_grab_keyboard(x_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const bool free = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    if (free)
        xcb_ungrab_keyboard(x_, XCB_CURRENT_TIME);
    sync();
    return free;
}

bool HumanKeyboard::combinationIsFree(std::uint32_t keysym, std::uint16_t modifiers)
{
    const xcb_keycode_t code = keycode(keysym);
    auto error = own(xcb_request_check(
        x_, xcb_grab_key_checked(x_, 0, root_, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (error)
        return false;
    xcb_ungrab_key(x_, code, root_, modifiers);
    sync();
    return true;
}

}  // namespace testsupport
