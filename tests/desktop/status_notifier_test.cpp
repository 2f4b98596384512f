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

#include "desktop/support/status_notifier_host.h"
#include "support/run_loop.h"
#include "ui/status_tray.h"

using nimbra::StatusTray;
using nimbra::TrayEntry;

namespace {

using Host = testsupport::StatusNotifierHost;

QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
{
    return Host::property(service, path, interface, name);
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

class StatusNotifierTray : public ::testing::Test {
protected:
    // The host comes before the program asks for a tray: the toolkit chooses between the
    // StatusNotifierItem and the X11 tray once.
    static void SetUpTestSuite() { Host::shared(); }

    void SetUp() override
    {
        if (!Host::shared().available())
            GTEST_SKIP() << Host::shared().reason();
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
    ASSERT_TRUE(testsupport::runLoopUntil([] { return !Host::shared().items().empty(); }))
        << "no item registered with the watcher";
    const auto item = Host::shared().items().front();
    const QString& service = item.service;
    const QString& path = item.path;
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

    const auto rows = Host::menu(item);
    ASSERT_EQ(rows.size(), 6u);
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
    Host::click(item, rows[5].id);
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::string>{"queue"});
}

}  // namespace
