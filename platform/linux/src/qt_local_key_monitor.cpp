#include "qt_local_key_monitor.h"

#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include "x11_connection.h"
#include "x11_key_map.h"

namespace platform::linux_desktop {

struct QtLocalKeyMonitor::Impl final : QObject {
    std::shared_ptr<X11Connection> connection;
    std::map<int, std::function<KeyDisposition(const KeyEvent&)>> handlers;
    int nextId = 1;

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // A key event reaches the window first and then each widget on its way up; the
        // window's delivery is the one to look at, once.
        if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow*>(receiver) || handlers.empty())
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const auto x11KeyCode = static_cast<xcb_keycode_t>(key.nativeScanCode());
        const auto keyCode = X11KeyMap::keyCode(*connection, x11KeyCode);
        if (!keyCode)
            return false;
        const auto state = static_cast<std::uint16_t>(key.nativeModifiers());
        KeyEvent translated{
            .direction = KeyDirection::down,
            .keyCode = *keyCode,
            .flags = X11KeyMap::eventFlags(state),
            .isAutorepeat = key.isAutoRepeat(),
            .charactersIgnoringModifiers = X11KeyMap::characters(*connection, x11KeyCode, state & XCB_MOD_MASK_SHIFT),
        };
        // Newest first; a handler may remove itself or another while it runs.
        std::vector<int> ids;
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
            ids.push_back(it->first);
        for (int id : ids) {
            auto it = handlers.find(id);
            if (it == handlers.end())
                continue;
            auto handler = it->second;
            if (handler(translated) == KeyDisposition::consume)
                return true;
        }
        return false;
    }
};

QtLocalKeyMonitor::QtLocalKeyMonitor(std::shared_ptr<X11Connection> connection) : impl_(std::make_shared<Impl>())
{
    impl_->connection = std::move(connection);
    QCoreApplication::instance()->installEventFilter(impl_.get());
}

QtLocalKeyMonitor::~QtLocalKeyMonitor()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(impl_.get());
}

std::optional<Subscription> QtLocalKeyMonitor::addKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler)
{
    const int id = impl_->nextId++;
    impl_->handlers.emplace(id, std::move(handler));
    return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
        if (auto impl = weak.lock())
            impl->handlers.erase(id);
    });
}

}  // namespace platform::linux_desktop
