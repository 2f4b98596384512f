#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::sim;
using ::testing::ElementsAre;

namespace {

// Two ordinary applications, each with two text fields, neither in front yet.
class SimDesktopTest : public ::testing::Test {
protected:
    SimDesktop desktop;
    SimApp editor = desktop.launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
    SimApp mail = desktop.launch({.bundleIdentifier = "com.example.Mail", .name = "Mail"});
    SimElement note = editor.addElement({.placeholder = "Note"});
    SimElement title = editor.addElement({.placeholder = "Title"});
    SimElement to = mail.addElement({.placeholder = "To"});
    SimElement subject = mail.addElement({.placeholder = "Subject"});

    static int count(const std::vector<KeyEvent>& keys, KeyCode keyCode, KeyDirection direction)
    {
        return static_cast<int>(std::count_if(keys.begin(), keys.end(), [&](const KeyEvent& key) {
            return key.keyCode == keyCode && key.direction == direction;
        }));
    }
};

TEST_F(SimDesktopTest, CopyInOneAppPasteInAnotherAndASwallowedTab)
{
    std::vector<RunningApplication> activated;
    auto observation = desktop.workspace().observeActivations(
        [&](const RunningApplication& app) { activated.push_back(app); });

    desktop.click(note);
    desktop.typeText("Hello, world");
    EXPECT_EQ(note.value(), "Hello, world");

    Pasteboard& pasteboard = desktop.pasteboard();
    const auto before = pasteboard.changeCount();
    desktop.pressKey(KeyCodes::a, EventFlags::command);
    desktop.pressKey(KeyCodes::c, EventFlags::command);
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_THAT(pasteboard.types(), ElementsAre(std::string(PasteboardType::string)));
    EXPECT_EQ(pasteboard.string(), "Hello, world");

    desktop.click(to);
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[0].processIdentifier, editor.pid());
    EXPECT_EQ(activated[1].processIdentifier, mail.pid());
    EXPECT_EQ(activated[1].bundleIdentifier, "com.example.Mail");
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, mail.pid());

    desktop.pressKey(KeyCodes::v, EventFlags::command);
    EXPECT_EQ(to.value(), "Hello, world");
    EXPECT_EQ(note.value(), "Hello, world");

    // A tap that swallows bare Tab: the key-down never reaches Mail, the key-up does, and
    // the focus stays where it was. Caps lock does not change the combination.
    int tabsSeen = 0;
    auto tap = desktop.keyEvents().createKeyDownTap({{KeyCodes::tab, 0}},
                                                    [&](TapEventType, const KeyEvent&) -> std::optional<KeyEvent> {
                                                        ++tabsSeen;
                                                        return std::nullopt;
                                                    });
    ASSERT_TRUE(tap.has_value());
    desktop.setCapsLock(true);
    desktop.pressKey(KeyCodes::tab);
    desktop.setCapsLock(false);
    EXPECT_EQ(tabsSeen, 1);
    EXPECT_TRUE(to.isFocused());
    EXPECT_EQ(count(mail.receivedKeys(), KeyCodes::tab, KeyDirection::down), 0);
    EXPECT_EQ(count(mail.receivedKeys(), KeyCodes::tab, KeyDirection::up), 1);

    // Shift-Tab is not one of the tap's combinations: it goes straight to Mail.
    desktop.pressKey(KeyCodes::tab, EventFlags::shift);
    EXPECT_EQ(tabsSeen, 1);
    EXPECT_EQ(count(mail.receivedKeys(), KeyCodes::tab, KeyDirection::down), 1);

    // Once the tap no longer asks for Tab, Tab reaches Mail and moves its focus onwards.
    desktop.click(to);
    tap->setCombinations({});
    desktop.pressKey(KeyCodes::tab);
    EXPECT_EQ(tabsSeen, 1);
    EXPECT_TRUE(subject.isFocused());

    tap->setCombinations({{KeyCodes::tab, 0}});
    tap.reset();
    desktop.pressKey(KeyCodes::tab);
    EXPECT_TRUE(to.isFocused());
    EXPECT_EQ(tabsSeen, 1);
}

TEST_F(SimDesktopTest, FieldsEditLikeTextFields)
{
    desktop.click(note);
    desktop.typeText("Ab1!");
    desktop.pressKey(KeyCodes::deleteKey);
    EXPECT_EQ(note.value(), "Ab1");

    // Characters the keyboard has no key for arrive as committed text; Delete takes one
    // user-perceived character.
    desktop.typeText("東京🇯🇵");
    EXPECT_EQ(note.value(), "Ab1東京🇯🇵");
    desktop.pressKey(KeyCodes::deleteKey);
    EXPECT_EQ(note.value(), "Ab1東京");

    // Nothing selected: Command-C leaves the pasteboard alone.
    const auto count = desktop.pasteboard().changeCount();
    desktop.pressKey(KeyCodes::c, EventFlags::command);
    EXPECT_EQ(desktop.pasteboard().changeCount(), count);

    // Cut, then paste into the other field; caps lock types capitals.
    desktop.pressKey(KeyCodes::a, EventFlags::command);
    desktop.pressKey(KeyCodes::x, EventFlags::command);
    EXPECT_EQ(note.value(), "");
    desktop.pressKey(KeyCodes::tab);
    EXPECT_TRUE(title.isFocused());
    desktop.setCapsLock(true);
    desktop.typeText("x");
    desktop.pressKey(KeyCodes::v, EventFlags::command);
    EXPECT_EQ(title.value(), "XAb1東京");

    // Shift-Tab goes back; control and option combinations type nothing.
    desktop.pressKey(KeyCodes::tab, EventFlags::shift);
    EXPECT_TRUE(note.isFocused());
    desktop.pressKey(KeyCodes::a, EventFlags::control);
    desktop.pressKey(KeyCodes::a, EventFlags::option);
    EXPECT_EQ(note.value(), "");
}

TEST_F(SimDesktopTest, PasswordFieldsGiveNothingAway)
{
    auto password = editor.addElement({.role = std::string(AX::secureTextFieldRole)});
    desktop.click(password);
    desktop.typeText("secret");
    desktop.pressKey(KeyCodes::a, EventFlags::command);
    const auto count = desktop.pasteboard().changeCount();
    desktop.pressKey(KeyCodes::c, EventFlags::command);
    EXPECT_EQ(desktop.pasteboard().changeCount(), count);
    EXPECT_EQ(desktop.accessibility().stringAttribute(password.axElement(), AX::value), std::nullopt);
    EXPECT_EQ(password.value(), "secret");
}

TEST_F(SimDesktopTest, ShortcutsTakeTheirKeysFromEveryApplication)
{
    std::vector<HotKeyID> pressed;
    HotKeys& hotKeys = desktop.hotKeys();
    hotKeys.onHotKeyPressed = [&](const HotKeyID& id) { pressed.push_back(id); };
    auto ref = hotKeys.registerHotKey(KeyCodes::v, ModifierBits::command | ModifierBits::shift, {0x4E6D6272, 1});
    ASSERT_TRUE(ref.has_value());

    desktop.click(note);
    // Caps lock does not change the combination; the repeats of a held key fire nothing.
    desktop.setCapsLock(true);
    desktop.holdKey(KeyCodes::v, EventFlags::command | EventFlags::shift, 3);
    EXPECT_EQ(pressed.size(), 1u);
    EXPECT_EQ(count(editor.receivedKeys(), KeyCodes::v, KeyDirection::down), 0);
    EXPECT_EQ(count(editor.receivedKeys(), KeyCodes::v, KeyDirection::up), 0);

    // A different combination of the same key reaches the application.
    desktop.pressKey(KeyCodes::v, EventFlags::command);
    EXPECT_EQ(pressed.size(), 1u);
    EXPECT_EQ(count(editor.receivedKeys(), KeyCodes::v, KeyDirection::down), 1);

    hotKeys.unregisterHotKey(*ref);
    desktop.pressKey(KeyCodes::v, EventFlags::command | EventFlags::shift);
    EXPECT_EQ(pressed.size(), 1u);

    // A handler may register its shortcuts anew while it runs; a combination another
    // program holds cannot be had.
    std::optional<HotKeyRef> current = hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control, {1, 2});
    hotKeys.onHotKeyPressed = [&](const HotKeyID& id) {
        hotKeys.unregisterHotKey(*current);
        current = hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control, {id.signature, id.id + 1});
        pressed.push_back(id);
    };
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[1], (HotKeyID{1, 2}));
    EXPECT_EQ(pressed[2], (HotKeyID{1, 3}));
    desktop.holdShortcutElsewhere(KeyCodes::space, ModifierBits::command);
    EXPECT_EQ(hotKeys.registerHotKey(KeyCodes::space, ModifierBits::command, {1, 9}), std::nullopt);
}

TEST_F(SimDesktopTest, PostedEventsTravelOnceTheMainLoopIsFreeAndCarryTheirMarker)
{
    std::vector<KeyEvent> tapped;
    auto tap = desktop.keyEvents().createKeyDownTap({{KeyCodes::v, EventFlags::command}},
                                                    [&](TapEventType, const KeyEvent& event) -> std::optional<KeyEvent> {
                                                        tapped.push_back(event);
                                                        return event;
                                                    });
    desktop.click(to);
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("pasted");

    KeyEvent down{.keyCode = KeyCodes::v, .flags = EventFlags::command, .userData = 0x4E6D6272};
    KeyEvent up = down;
    up.direction = KeyDirection::up;
    desktop.keyEvents().postKeyEvent(down);
    desktop.keyEvents().postKeyEvent(up);
    EXPECT_EQ(to.value(), std::nullopt);

    desktop.scheduler().runPending();
    EXPECT_EQ(to.value(), "pasted");
    ASSERT_EQ(tapped.size(), 1u);  // the tap sees key-downs only
    EXPECT_EQ(tapped[0].userData, 0x4E6D6272);
    EXPECT_EQ(tapped[0].flags, EventFlags::command);
}

TEST_F(SimDesktopTest, ActivationByTheProgramHappensOnTheMainLoop)
{
    std::vector<Pid> activated;
    auto observation = desktop.workspace().observeActivations(
        [&](const RunningApplication& app) { activated.push_back(app.processIdentifier); });
    desktop.activate(editor);
    activated.clear();

    EXPECT_TRUE(desktop.workspace().activate(*mail.runningApplication()));
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, editor.pid());
    desktop.scheduler().runPending();
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, mail.pid());
    EXPECT_THAT(activated, ElementsAre(mail.pid()));

    // Quitting the frontmost application brings the one used before to the front.
    mail.quit();
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, editor.pid());
    EXPECT_FALSE(desktop.workspace().activate(RunningApplication{.processIdentifier = mail.pid()}));
    EXPECT_THAT(activated, ElementsAre(mail.pid(), editor.pid()));

    // Background processes never come to the front.
    auto daemon = desktop.launch({.bundleIdentifier = "com.example.agent", .activationPolicy = ActivationPolicy::prohibited});
    EXPECT_FALSE(desktop.workspace().activate(*daemon.runningApplication()));
}

TEST_F(SimDesktopTest, InstalledApplicationsAreFoundByIdentifierAndByPath)
{
    desktop.install({.bundleIdentifier = "com.example.Vault", .path = "/opt/apps/Vault.app", .displayName = "Vault"});
    Workspace& workspace = desktop.workspace();

    EXPECT_EQ(workspace.urlForApplication("com.example.Vault"), std::filesystem::path("/opt/apps/Vault.app"));
    EXPECT_EQ(workspace.bundleIdentifierOfApplication("/opt/apps/Vault.app"), "com.example.Vault");
    EXPECT_EQ(workspace.displayName("/opt/apps/Vault.app"), "Vault");
    EXPECT_EQ(workspace.bundleIdentifierOfApplication("/opt/apps/notes.txt"), std::nullopt);
    EXPECT_EQ(workspace.urlForApplication("com.example.Missing"), std::nullopt);
}

TEST(SimWorkspace, TellsTheComputersNameOrNone)
{
    SimDesktop named;
    EXPECT_EQ(named.workspace().computerName(), "Test Desktop");
    SimDesktop unnamed(SimDesktop::Options{.computerName = std::nullopt});
    EXPECT_EQ(unnamed.workspace().computerName(), std::nullopt);
}

TEST_F(SimDesktopTest, KeysGoToTheProgramWhileItsWindowHasTheFocus)
{
    std::vector<KeyCode> seen;
    auto monitor = desktop.localKeyMonitor().addKeyDownMonitor([&](const KeyEvent& event) {
        seen.push_back(event.keyCode);
        return event.keyCode == KeyCodes::escape ? KeyDisposition::consume : KeyDisposition::pass;
    });
    ASSERT_TRUE(monitor.has_value());
    desktop.click(note);

    desktop.setOwnWindowHasKeyFocus(true);
    desktop.typeText("3");
    desktop.pressKey(KeyCodes::escape);
    EXPECT_THAT(seen, ElementsAre(KeyCodes::digit3, KeyCodes::escape));
    EXPECT_EQ(note.value(), std::nullopt);
    EXPECT_EQ(count(desktop.ownApp().receivedKeys(), KeyCodes::escape, KeyDirection::down), 0);
    EXPECT_EQ(count(desktop.ownApp().receivedKeys(), KeyCodes::digit3, KeyDirection::down), 1);

    desktop.setOwnWindowHasKeyFocus(false);
    monitor.reset();
    desktop.typeText("4");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(note.value(), "4");
}

TEST_F(SimDesktopTest, DisabledTapsSeeNothingUntilEnabledAgain)
{
    std::vector<TapEventType> notices;
    int keyDowns = 0;
    std::optional<KeyEventTap> tap;
    tap = desktop.keyEvents().createKeyDownTap({{KeyCodes::a, 0}, {KeyCodes::b, 0}},
                                               [&](TapEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
                                                   if (type == TapEventType::keyDown)
                                                       ++keyDowns;
                                                   else
                                                       notices.push_back(type);
                                                   return event;
                                               });
    desktop.click(note);
    desktop.disableKeyTaps(TapEventType::disabledByTimeout);
    EXPECT_THAT(notices, ElementsAre(TapEventType::disabledByTimeout));
    EXPECT_FALSE(tap->isEnabled());
    desktop.typeText("a");
    EXPECT_EQ(keyDowns, 0);
    tap->enable();
    desktop.typeText("b");
    EXPECT_EQ(keyDowns, 1);
    EXPECT_EQ(note.value(), "ab");
}

TEST_F(SimDesktopTest, WithoutTrustNothingIsReadTappedOrPosted)
{
    desktop.click(note);
    desktop.setTrusted(false);
    Accessibility& ax = desktop.accessibility();
    EXPECT_FALSE(ax.isProcessTrusted());
    EXPECT_FALSE(ax.isProcessTrusted(TrustPrompt::show));
    EXPECT_EQ(desktop.trustPromptCount(), 1);
    EXPECT_EQ(ax.elementAttribute(ax.applicationElement(editor.pid()), AX::focusedUIElement), std::nullopt);
    EXPECT_FALSE(desktop.keyEvents().createKeyDownTap({{KeyCodes::a, 0}}, [](TapEventType, const KeyEvent& e) { return e; }).has_value());
    EXPECT_FALSE(ax.observeFocusChanges(editor.pid(), [](const AXElement&) {}).has_value());
    desktop.keyEvents().postKeyEvent({.keyCode = KeyCodes::a});
    desktop.scheduler().runPending();
    EXPECT_EQ(note.value(), std::nullopt);

    desktop.setTrusted(true);
    EXPECT_TRUE(ax.isProcessTrusted(TrustPrompt::show));
    EXPECT_EQ(desktop.trustPromptCount(), 1);
    EXPECT_EQ(ax.elementAttribute(ax.applicationElement(editor.pid()), AX::focusedUIElement), note.axElement());
}

TEST_F(SimDesktopTest, AccessibilityTreesAnswerAsTheirApplicationsLet)
{
    Accessibility& ax = desktop.accessibility();
    auto label = mail.addElement({.role = std::string(AX::staticTextRole), .value = "E-mail"});
    auto field = mail.addElement({.subrole = "AXSearchField", .title = "", .help = "Your \xFF address"});
    field.setTitleElement(label);
    field.setAttribute(AX::value, 3.0);
    auto button = mail.addElement({.role = std::string(AX::buttonRole), .title = "Send"});

    // Clicking a button brings its application forward but leaves the focus alone.
    desktop.click(button);
    const AXElement app = ax.applicationElement(mail.pid());
    EXPECT_EQ(ax.stringAttribute(app, AX::role), "AXApplication");
    EXPECT_EQ(ax.elementAttribute(app, AX::focusedUIElement), std::nullopt);

    std::vector<AXElement> reported;
    auto observer = ax.observeFocusChanges(mail.pid(), [&](const AXElement& e) { reported.push_back(e); });
    mail.focus(button);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], button.axElement());
    EXPECT_EQ(ax.stringAttribute(reported[0], AX::role), "AXButton");

    desktop.click(field);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(ax.stringAttribute(field.axElement(), AX::title), "");
    EXPECT_EQ(ax.stringAttribute(field.axElement(), AX::subrole), "AXSearchField");
    EXPECT_EQ(ax.stringAttribute(field.axElement(), AX::help), "Your \uFFFD address");
    EXPECT_EQ(ax.stringAttribute(field.axElement(), AX::value), std::nullopt);  // a number, not text
    EXPECT_EQ(ax.pointAttribute(field.axElement(), AX::position), std::nullopt);
    auto title = ax.elementAttribute(field.axElement(), AX::titleUIElement);
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(ax.stringAttribute(*title, AX::value), "E-mail");

    // What the program sets on the application is kept.
    EXPECT_TRUE(ax.setBoolAttribute(app, AX::manualAccessibility, true));
    ax.setMessagingTimeout(app, 0.25);
    EXPECT_EQ(mail.boolAttribute(AX::manualAccessibility), true);
    EXPECT_EQ(mail.boolAttribute(AX::enhancedUserInterface), std::nullopt);
    EXPECT_EQ(mail.messagingTimeout(), 0.25);

    // An application that keeps its focus changes to itself, then one that refuses.
    mail.setFocusNotifications(FocusNotifications::withheld);
    mail.focus(to);
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(ax.elementAttribute(app, AX::focusedUIElement), to.axElement());
    mail.setAccessibilityResponse(AccessibilityResponse::refuses);
    EXPECT_EQ(ax.elementAttribute(app, AX::focusedUIElement), std::nullopt);
    EXPECT_EQ(ax.stringAttribute(to.axElement(), AX::role), std::nullopt);
    EXPECT_FALSE(ax.setBoolAttribute(app, AX::enhancedUserInterface, true));
}

TEST(SimLoginItems, FollowsItsScript)
{
    SimLoginItems items;
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(items.registerItem().ok());
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);

    const LoginItemError denied{LoginItemError::Reason::itemNotRemoved, std::make_error_code(std::errc::operation_not_permitted)};
    items.scriptNextUnregister(SimLoginItems::Outcome::fails(denied));
    const auto refused = items.unregisterItem();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), denied);
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);

    items.setStatus(LoginItemStatus::notRegistered);
    items.scriptNextRegister(SimLoginItems::Outcome::needsApproval());
    EXPECT_TRUE(items.registerItem().ok());
    EXPECT_EQ(items.status(), LoginItemStatus::requiresApproval);
    EXPECT_EQ(items.registerCount(), 2);
    EXPECT_EQ(items.unregisterCount(), 1);
}

TEST(SimSoundAndUpdater, CountEveryCall)
{
    SimDesktop desktop;
    desktop.sound().beep();
    desktop.sound().beep();
    EXPECT_EQ(desktop.sound().beepCount(), 2);
    desktop.updater()->startUpdater();
    desktop.updater()->checkForUpdates();
    EXPECT_EQ(desktop.updater()->startCount(), 1);
    EXPECT_EQ(desktop.updater()->checkCount(), 1);
}

}  // namespace
