#pragma once

// This test process as the desktop's StatusNotifierItem host: on the private session bus, a
// StatusNotifierWatcher (Debian's status-notifier-watcher) is started and the test registers
// as the host that shows the items, so a tray icon of this process or of a program it starts
// becomes an item whose menu the test reads and clicks over D-Bus. Started once per test
// process, before anything asks for a tray; unavailable (and the tests skip) without a bus,
// the watcher or an X11 desktop.

#include <optional>
#include <string>
#include <vector>

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

class StatusNotifierHost final {
public:
    static StatusNotifierHost& shared();

    bool available() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }

    // The items the watcher lists.
    struct Item {
        QString service;
        QString path;
    };
    std::vector<Item> items() const;

    // A D-Bus call answered within half a second (the loop runs meanwhile, so an item of this
    // process answers too), or an error.
    static QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                             const QString& method, const QList<QVariant>& arguments = {});
    static QVariant property(const QString& service, const QString& path, const QString& interface,
                             const QString& name);

    // An item's menu, depth first, as the host shows it when it opens.
    struct MenuRow {
        int id = 0;
        std::string label;  // "---" for a separator, else as the item gives it
        bool enabled = true;
        std::vector<QStringList> shortcut;  // the keys shown beside it, one list per chord
    };
    static std::vector<MenuRow> menu(const Item& item);
    // The host's click on a menu entry.
    static void click(const Item& item, int id);

    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

private:
    StatusNotifierHost();
    static QString menuPath(const Item& item);

    std::string reason_;
    int watcher_ = 0;
};

}  // namespace testsupport
