#include "ui/status_tray.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include <optional>

#include "ui/style.h"

namespace nimbra {
namespace {

QPixmap toPixmap(const platform::Image& image)
{
    QImage q(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    return QPixmap::fromImage(q.copy());
}

// The shape of a picture in one colour.
QPixmap tinted(QPixmap pixmap, const QColor& color)
{
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

// A menu's text shows an "&" as the mark of an access key; doubled, it is a plain "&". A menu
// that a StatusNotifierItem host draws travels as a dbusmenu label, where the toolkit turns the
// first "&" into "_", the access-key mark there, and a plain "_" is written doubled.
QString plainTitle(const QString& title, bool exportedMenu)
{
    QString text = title;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (exportedMenu)
        text.replace(QLatin1Char('_'), QStringLiteral("__"));
    return text;
}

// The keypad's keys with Num Lock off stand for their digits, as they do with it on.
std::optional<Qt::Key> keypadDigit(const QKeyEvent& event)
{
    if (!(event.modifiers() & Qt::KeypadModifier))
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Insert: return Qt::Key_0;
    case Qt::Key_End: return Qt::Key_1;
    case Qt::Key_Down: return Qt::Key_2;
    case Qt::Key_PageDown: return Qt::Key_3;
    case Qt::Key_Left: return Qt::Key_4;
    case Qt::Key_Clear: return Qt::Key_5;
    case Qt::Key_Right: return Qt::Key_6;
    case Qt::Key_Home: return Qt::Key_7;
    case Qt::Key_Up: return Qt::Key_8;
    case Qt::Key_PageUp: return Qt::Key_9;
    default: return std::nullopt;
    }
}

// While the menu is open it has the keyboard, and the toolkit runs no shortcut of its entries:
// the menu itself picks the entry whose key was pressed, a bare digit as well as Ctrl+Q.
class TrayMenu final : public QMenu {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        auto key = static_cast<Qt::Key>(event->key());
        const QString text = event->text();
        if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
            // A digit that its layout types with Shift (French, say) is still that digit.
            key = static_cast<Qt::Key>(Qt::Key_0 + (text[0].unicode() - '0'));
            modifiers &= ~Qt::ShiftModifier;
        } else if (auto digit = keypadDigit(*event)) {
            key = *digit;
        }
        const QKeySequence pressed(QKeyCombination(modifiers, key));
        for (QAction* action : actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                close();
                action->trigger();
                return;
            }
        }
        QMenu::keyPressEvent(event);
    }
};

}  // namespace

struct StatusTray::Impl {
    QSystemTrayIcon icon;
    TrayMenu menu;
    std::vector<TrayEntry> entries;
    std::optional<std::size_t> queueCount;

    QPixmap drawIcon(int side) const
    {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(QStringLiteral(":/icons/status-icon.svg")).render(&painter, QRectF(0, 0, side, side));
        if (queueCount) {
            // The queue's count as a badge in the lower right corner.
            const QString text = *queueCount > 99 ? QStringLiteral("99+") : QString::number(*queueCount);
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(side * 9 / 20);
            painter.setFont(font);
            const QRectF badge(side * 0.35, side * 0.45, side * 0.65, side * 0.55);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xd0, 0x2f, 0x2f));
            painter.drawRoundedRect(badge, side * 0.2, side * 0.2);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, text);
        }
        return pixmap;
    }

    void redrawIcon()
    {
        QIcon drawn;
        for (int side : {16, 22, 24, 32, 48, 64})
            drawn.addPixmap(drawIcon(side));
        icon.setIcon(drawn);
    }

    void rebuildMenu()
    {
        menu.clear();
        // A host draws the menu when the toolkit exports it over D-Bus.
        const bool exported = menu.platformMenu() != nullptr;
        const QColor textColor = menu.palette().color(QPalette::Active, QPalette::Text);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TrayEntry& entry = entries[i];
            if (entry.kind == TrayEntry::Kind::separator) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(plainTitle(QString::fromStdString(entry.title), exported));
            action->setEnabled(entry.enabled);
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(*entry.checked);
            }
            if (!entry.key.empty()) {
                action->setShortcut(QKeySequence(QString::fromStdString(entry.key)));
                action->setShortcutContext(Qt::WidgetShortcut);  // only while the menu shows
            }
            if (entry.image && entry.image->width > 0 && entry.image->height > 0
                && entry.image->rgba.size() == std::size_t(entry.image->width) * entry.image->height * 4) {
                QPixmap pixmap = toPixmap(*entry.image);
                action->setIcon(QIcon(entry.imageIsTemplate ? tinted(std::move(pixmap), textColor) : pixmap));
            }
            if (!entry.toolTip.empty())
                action->setToolTip(plainToolTip(QString::fromStdString(entry.toolTip)));
            if (entry.onTrigger) {
                // Run once the menu has let go of the action: the callback may rebuild the
                // entries, which deletes it.
                QObject::connect(action, &QAction::triggered, &menu, [this, callback = entry.onTrigger] {
                    QMetaObject::invokeMethod(&menu, callback, Qt::QueuedConnection);
                });
            }
        }
        menu.setToolTipsVisible(true);
    }
};

StatusTray::StatusTray()
{
    style::loadResources();
    impl_ = std::make_unique<Impl>();
    impl_->icon.setContextMenu(&impl_->menu);
    QObject::connect(&impl_->menu, &QMenu::aboutToShow, &impl_->menu, [this] {
        if (onMenuAboutToShow)
            onMenuAboutToShow();
    });
    // A left click opens the menu too, as a tray icon of a menu-only program should.
    QObject::connect(&impl_->icon, &QSystemTrayIcon::activated, &impl_->menu, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            impl_->menu.popup(QCursor::pos());
    });
    impl_->redrawIcon();
}

StatusTray::~StatusTray() = default;

bool StatusTray::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusTray::setEntries(std::vector<TrayEntry> entries)
{
    impl_->entries = std::move(entries);
    impl_->rebuildMenu();
}

void StatusTray::setStatus(std::optional<std::size_t> queueCount, const std::string& toolTip)
{
    impl_->queueCount = queueCount;
    impl_->icon.setToolTip(QString::fromStdString(toolTip));
    impl_->redrawIcon();
}

void StatusTray::show()
{
    impl_->icon.show();
}

void StatusTray::hide()
{
    impl_->icon.hide();
}

QMenu* StatusTray::menuForTesting() const
{
    return &impl_->menu;
}

std::vector<std::string> StatusTray::menuTitlesForTesting() const
{
    std::vector<std::string> titles;
    for (QAction* action : impl_->menu.actions())
        titles.push_back(action->isSeparator() ? std::string("---") : action->text().toStdString());
    return titles;
}

void StatusTray::popUpMenuForTesting(int x, int y)
{
    impl_->menu.popup(QPoint(x, y));
}

void StatusTray::triggerForTesting(std::size_t index)
{
    const auto actions = impl_->menu.actions();
    if (index < std::size_t(actions.size()))
        actions[qsizetype(index)]->trigger();
}

}  // namespace nimbra
