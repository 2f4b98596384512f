#include "held_keys.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <xcb/xtest.h>

namespace testsupport {

namespace {

constexpr std::uint32_t numLockKeysym = 0xff7f;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

HeldKeys::HeldKeys() : x_(xcb_connect(nullptr, nullptr)) {}

HeldKeys::~HeldKeys()
{
    xcb_disconnect(x_);
}

std::optional<xcb_keycode_t> HeldKeys::keyFor(std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(x_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(x_, xcb_get_keyboard_mapping(x_, setup->min_keycode, count), nullptr), &std::free);
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int column = 0; column < perKey; ++column) {
        for (int key = 0; key < count; ++key) {
            if (symbols[key * perKey + column] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + key);
        }
    }
    return std::nullopt;
}

void HeldKeys::press(std::initializer_list<xcb_keycode_t> keys, int holdMilliseconds)
{
    pressAll(std::vector<xcb_keycode_t>(keys), holdMilliseconds);
}

void HeldKeys::pressSymbols(std::initializer_list<std::uint32_t> keysyms, int holdMilliseconds)
{
    std::vector<xcb_keycode_t> keys;
    for (std::uint32_t keysym : keysyms) {
        const auto key = keyFor(keysym);
        if (!key) {
            ADD_FAILURE() << "no key for the symbol 0x" << std::hex << keysym;
            return;
        }
        keys.push_back(*key);
    }
    pressAll(keys, holdMilliseconds);
}

void HeldKeys::pressAll(const std::vector<xcb_keycode_t>& keys, int holdMilliseconds)
{
    for (xcb_keycode_t key : keys) {
        xcb_test_fake_input(x_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_flush(x_);
        runLoopFor(30);
    }
    runLoopFor(holdMilliseconds);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        xcb_test_fake_input(x_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(x_);
    runLoopFor(30);
}

bool HeldKeys::numLock()
{
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(x_, xcb_query_pointer(x_, xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root),
                                nullptr),
        &std::free);
    return pointer && (pointer->mask & XCB_MOD_MASK_2);
}

void HeldKeys::setNumLock(bool on)
{
    if (numLock() != on)
        pressSymbols({numLockKeysym}, 50);
}

}  // namespace testsupport

namespace testsupport {

void HeldKeys::click(int x, int y)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    xcb_flush(x_);
    runLoopFor(50);
    xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(x_);
    runLoopFor(100);
    xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(x_);
    runLoopFor(30);
}

}  // namespace testsupport
