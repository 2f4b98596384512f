#include "status_notifier_host.h"

#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStandardPaths>

#include "platform/contract/linux_backend.h"
#include "support/accessibility_bus.h"
#include "support/run_loop.h"
#include "support/x_session.h"

namespace testsupport {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// The rows of a dbusmenu layout, depth first.
void readLayout(const QDBusArgument& argument, std::vector<StatusNotifierHost::MenuRow>& rows, bool top)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (!top) {
        StatusNotifierHost::MenuRow row{.id = id, .enabled = properties.value(QStringLiteral("enabled"), true).toBool()};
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

}  // namespace

StatusNotifierHost& StatusNotifierHost::shared()
{
    static StatusNotifierHost host;
    return host;
}

StatusNotifierHost::StatusNotifierHost()
{
    auto& bus = AccessibilityBus::shared();
    if (!bus.available()) {
        reason_ = "no session bus: " + bus.reason();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("status-notifier-watcher")).isEmpty()) {
        reason_ = "status-notifier-watcher is not installed";
        return;
    }
    if (!contract::LinuxBackend::isAvailable()) {
        reason_ = "no X11 desktop";
        return;
    }
    watcher_ = spawn({"status-notifier-watcher"});
    // The host that shows the items; the watcher answers once it is up.
    const QString host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    QDBusConnection::sessionBus().registerService(host);
    if (!runLoopUntil([&] {
            return call(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                        QStringLiteral("RegisterStatusNotifierHost"), {host})
                       .type()
                   == QDBusMessage::ReplyMessage;
        }))
        reason_ = "the watcher did not come up";
}

StatusNotifierHost::~StatusNotifierHost()
{
    if (watcher_ > 0) {
        ::kill(watcher_, SIGTERM);
        ::waitpid(watcher_, nullptr, 0);
    }
}

QDBusMessage StatusNotifierHost::call(const QString& service, const QString& path, const QString& interface,
                                      const QString& method, const QList<QVariant>& arguments)
{
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 500);
    runLoopUntil([&] { return pending.isFinished(); }, 600);
    return pending.isFinished() ? pending.reply() : QDBusMessage::createError(QDBusError::Timeout, {});
}

QVariant StatusNotifierHost::property(const QString& service, const QString& path, const QString& interface,
                                      const QString& name)
{
    const auto reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                            {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

std::vector<StatusNotifierHost::Item> StatusNotifierHost::items() const
{
    std::vector<Item> found;
    // Items register as a bus name, with the standard path, or as a name and a path.
    for (const QString& item : property(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                                        QStringLiteral("RegisteredStatusNotifierItems"))
                                   .toStringList())
        found.push_back({item.section(QLatin1Char('/'), 0, 0),
                         item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                         : QStringLiteral("/StatusNotifierItem")});
    return found;
}

QString StatusNotifierHost::menuPath(const Item& item)
{
    return property(item.service, item.path, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::vector<StatusNotifierHost::MenuRow> StatusNotifierHost::menu(const Item& item)
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return {};
    call(item.service, path, menuInterface, QStringLiteral("AboutToShow"), {0});
    const auto layout = call(item.service, path, menuInterface, QStringLiteral("GetLayout"),
                             {0, -1, QStringList{QStringLiteral("label"), QStringLiteral("enabled"), QStringLiteral("type"),
                                                 QStringLiteral("shortcut")}});
    std::vector<MenuRow> rows;
    if (layout.arguments().size() == 2)
        readLayout(layout.arguments()[1].value<QDBusArgument>(), rows, true);
    return rows;
}

void StatusNotifierHost::click(const Item& item, int id)
{
    call(item.service, menuPath(item), menuInterface, QStringLiteral("Event"),
         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
}

}  // namespace testsupport
