// The tray as a StatusNotifierItem: on a session bus with a StatusNotifierWatcher (Debian's
// status-notifier-watcher) and this test as the host that shows items, the program's icon
// registers as an item, exports its menu over D-Bus with the entries it is given, carries
// the queue's count in its tool tip and its icon, and an entry clicked in the host runs.

#include <string>
#include <vector>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/contract/linux_backend.h"
#include "platform/linux/status_tray.h"
#include "support/accessibility_bus.h"
#include "support/run_loop.h"

using platform::linux_desktop::StatusTray;
using platform::linux_desktop::TrayEntry;

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

bool onPath(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// A D-Bus call from the host's side, answered within half a second or taken as failed. The
// item lives in this process, so the loop runs meanwhile to answer it.
QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QList<QVariant>& arguments = {})
{
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 500);
    testsupport::runLoopUntil([&] { return pending.isFinished(); }, 600);
    return pending.isFinished() ? pending.reply() : QDBusMessage::createError(QDBusError::Timeout, {});
}

QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
{
    const auto reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                            {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

struct ToolTip {
    QString title;
    QString text;
};

// The largest picture of a list of them (an icon's or a tool tip's), as ARGB bytes.
QByteArray readLargestPixmap(const QDBusArgument& argument)
{
    QByteArray largest;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        if (pixels.size() > largest.size())
            largest = pixels;
    }
    argument.endArray();
    return largest;
}

ToolTip readToolTip(const QDBusArgument& argument)
{
    ToolTip tip;
    QString iconName;
    argument.beginStructure();
    argument >> iconName;
    readLargestPixmap(argument);
    argument >> tip.title >> tip.text;
    argument.endStructure();
    return tip;
}

struct MenuRow {
    int id = 0;
    std::string label;  // "---" for a separator
    bool enabled = true;
    std::vector<QStringList> shortcut;  // the keys shown beside it, one list per chord
};

// What a host shows of a dbusmenu label: "__" is one underscore, any other underscore marks
// an access key and is not shown.
std::string shownByHost(const std::string& label)
{
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_')
            shown += label[i];
        else if (i + 1 < label.size() && label[i + 1] == '_')
            shown += label[++i];
    }
    return shown;
}

// The rows of a dbusmenu layout, depth first.
void readLayout(const QDBusArgument& argument, std::vector<MenuRow>& rows, bool top)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (!top) {
        MenuRow row{.id = id, .enabled = properties.value(QStringLiteral("enabled"), true).toBool()};
        if (properties.contains(QStringLiteral("shortcut"))) {
            const auto chords = properties.value(QStringLiteral("shortcut")).value<QDBusArgument>();
            chords.beginArray();
            while (!chords.atEnd()) {
                QStringList keys;
                chords >> keys;
                row.shortcut.push_back(keys);
            }
            chords.endArray();
        }
        row.label = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                        ? "---"
                        : properties.value(QStringLiteral("label")).toString().toStdString();
        rows.push_back(row);
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), rows, false);
    }
    argument.endArray();
    argument.endStructure();
}

class StatusNotifierTray : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The bus, its watcher and a host come before the program asks for a tray: the
        // toolkit chooses between the StatusNotifierItem and the X11 tray once.
        auto& bus = testsupport::AccessibilityBus::shared();
        if (!bus.available()) {
            skipReason() = "no session bus: " + bus.reason();
            return;
        }
        if (!onPath("status-notifier-watcher")) {
            skipReason() = "status-notifier-watcher is not installed";
            return;
        }
        if (!contract::LinuxBackend::isAvailable()) {
            skipReason() = "no X11 desktop";
            return;
        }
        watcher() = new QProcess;
        watcher()->start(QStringLiteral("status-notifier-watcher"), {});
        // This test is the host that shows the items; the watcher answers once it is up.
        const QString host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        QDBusConnection::sessionBus().registerService(host);
        if (!testsupport::runLoopUntil([&] {
                return call(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                            QStringLiteral("RegisterStatusNotifierHost"), {host})
                           .type()
                       == QDBusMessage::ReplyMessage;
            }))
            skipReason() = "the watcher did not come up";
    }

    static void TearDownTestSuite()
    {
        if (watcher()) {
            watcher()->kill();
            watcher()->waitForFinished(5000);
            delete watcher();
            watcher() = nullptr;
        }
    }

    void SetUp() override
    {
        if (!skipReason().empty())
            GTEST_SKIP() << skipReason();
    }

    static std::string& skipReason()
    {
        static std::string reason;
        return reason;
    }
    static QProcess*& watcher()
    {
        static QProcess* process = nullptr;
        return process;
    }

    // The items the watcher lists: "<service>" or "<service>/<path>".
    static QStringList registeredItems()
    {
        return property(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                        QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }
};

TEST_F(StatusNotifierTray, TheIconIsAnItemWithItsMenuAndTheQueueCount)
{
    ASSERT_TRUE(StatusTray::isAvailable());
    StatusTray tray;
    std::vector<std::string> picked;
    auto pick = [&](std::string what) { return [&picked, what] { picked.push_back(what); }; };
    tray.setEntries({
        {.title = "履歴（⌃⇧V でパネル表示）", .enabled = false},
        {.title = "会議は 15 時から 3F 会議室で", .key = "1", .onTrigger = pick("first")},
        {.title = "https://example.jp/?a=1&b=2 と snake_case", .key = "2", .onTrigger = pick("second")},
        TrayEntry::separator(),
        {.title = "ペーストキュー：残り 3 件", .enabled = false},
        {.title = "ペーストキューを終了", .onTrigger = pick("queue")},
    });
    tray.setStatus(std::nullopt, "Nimbra");
    tray.show();
    ASSERT_TRUE(testsupport::runLoopUntil([] { return !registeredItems().isEmpty(); })) << "no item registered with the watcher";

    // Items register as a bus name, with the standard path, or as a name and a path.
    const QString item = registeredItems().front();
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                         : QStringLiteral("/StatusNotifierItem");
    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    const QByteArray plainIcon =
        readLargestPixmap(property(service, path, itemInterface, QStringLiteral("IconPixmap")).value<QDBusArgument>());
    EXPECT_FALSE(plainIcon.isEmpty());

    tray.setStatus(3, "Nimbra — ペーストキュー 3 件");
    EXPECT_TRUE(testsupport::runLoopUntil([&] {
        const auto tip = readToolTip(property(service, path, itemInterface, QStringLiteral("ToolTip")).value<QDBusArgument>());
        return (tip.title + tip.text).contains(QStringLiteral("ペーストキュー 3 件"));
    })) << "the count is not in the tool tip";
    const QByteArray badgedIcon =
        readLargestPixmap(property(service, path, itemInterface, QStringLiteral("IconPixmap")).value<QDBusArgument>());
    EXPECT_NE(badgedIcon, plainIcon) << "the icon shows no badge";

    const QString menuPath = property(service, path, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    call(service, menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
    const auto layout = call(service, menuPath, menuInterface, QStringLiteral("GetLayout"),
                             {0, -1, QStringList{QStringLiteral("label"), QStringLiteral("enabled"), QStringLiteral("type"),
                                                 QStringLiteral("shortcut")}});
    ASSERT_EQ(layout.arguments().size(), 2);
    std::vector<MenuRow> rows;
    readLayout(layout.arguments()[1].value<QDBusArgument>(), rows, true);
    std::vector<std::string> labels;
    for (const auto& row : rows)
        labels.push_back(shownByHost(row.label));
    // "&" and "_" show as the characters they are.
    ASSERT_EQ(labels, (std::vector<std::string>{"履歴（⌃⇧V でパネル表示）", "会議は 15 時から 3F 会議室で",
                                                "https://example.jp/?a=1&b=2 と snake_case", "---",
                                                "ペーストキュー：残り 3 件", "ペーストキューを終了"}));
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_TRUE(rows[1].enabled);
    // The digits go with their entries for the host to show (and, where it does, to take).
    EXPECT_EQ(rows[1].shortcut, std::vector<QStringList>{QStringList{QStringLiteral("1")}});
    EXPECT_EQ(rows[2].shortcut, std::vector<QStringList>{QStringList{QStringLiteral("2")}});

    // The host's click on an entry runs it.
    call(service, menuPath, menuInterface, QStringLiteral("Event"),
         {rows[5].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::string>{"queue"});
}

}  // namespace
