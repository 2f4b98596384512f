#include "qt_screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

namespace platform::linux_desktop {
namespace {

double primaryHeight()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

Rect toScreenCoordinates(const QRect& rect)
{
    return Rect{{double(rect.x()), primaryHeight() - double(rect.y() + rect.height())},
                {double(rect.width()), double(rect.height())}};
}

Screen describe(const QScreen& screen)
{
    return Screen{toScreenCoordinates(screen.geometry()), toScreenCoordinates(screen.availableGeometry())};
}

}  // namespace

QtScreens::QtScreens(FocusedPoint focusedPoint) : focusedPoint_(std::move(focusedPoint)) {}

std::vector<Screen> QtScreens::screens() const
{
    std::vector<Screen> all;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        all.push_back(describe(*primary));
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            all.push_back(describe(*screen));
    }
    return all;
}

std::optional<Screen> QtScreens::mainScreen() const
{
    QScreen* screen = nullptr;
    if (auto point = focusedPoint_ ? focusedPoint_() : std::nullopt)
        screen = QGuiApplication::screenAt(QPoint(int(point->x), int(point->y)));
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return describe(*screen);
}

Point QtScreens::mouseLocation() const
{
    const QPoint pos = QCursor::pos();
    return Point{double(pos.x()), primaryHeight() - double(pos.y())};
}

}  // namespace platform::linux_desktop

namespace platform::linux_desktop {

bool QtScreens::showsThroughWindows() const
{
    // The toolkit follows the compositing manager's selection on the X server as it comes and goes.
    QScreen* screen = QGuiApplication::primaryScreen();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!screen || !native)
        return false;
    return native->nativeResourceForScreen(QByteArrayLiteral("compositingenabled"), screen) != nullptr;
}

}  // namespace platform::linux_desktop
