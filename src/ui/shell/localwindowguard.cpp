#include "ui/shell/localwindowguard.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mirel::ui {

namespace {

int pixelAlong(double normalised, int extent)
{
    if (std::isnan(normalised))
        normalised = 0;
    normalised = std::clamp(normalised, 0.0, 1.0);
    const auto pixel = static_cast<int>(std::floor(normalised * extent));
    return std::clamp(pixel, 0, std::max(0, extent - 1));
}

// A window manager's title bar and borders around one of our windows: the
// X lookup behind topLevelAt stops at the frame, yet a click there can
// minimise, move or close the window. Whatever lies over the frame is not
// known here, so such a click is dropped on the safe side.
bool onOwnWindowFrame(const QPoint &pixel)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [&](const QWidget *window) {
        return window->isVisible() && !window->isMinimized() && window->frameGeometry().contains(pixel)
               && !window->geometry().contains(pixel);
    });
}

} // namespace

QPoint injectedPixel(double x, double y, const QRect &desktop)
{
    return desktop.topLeft() + QPoint(pixelAlong(x, desktop.width()), pixelAlong(y, desktop.height()));
}

bool wouldOperateOwnWindow(const input::InputEvent &event)
{
    switch (event.type) {
    case input::InputEventType::MouseButton:
    case input::InputEventType::MouseWheel: {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        // The injector spans the whole X root window, which is the virtual
        // desktop of all screens; on one screen that is the screen itself.
        const QPoint pixel = injectedPixel(event.x, event.y, screen->virtualGeometry());
        const QWidget *target = QApplication::topLevelAt(pixel);
        return (target && target->isVisible()) || onOwnWindowFrame(pixel);
    }
    case input::InputEventType::Key:
        return QApplication::activeWindow() != nullptr;
    default:
        return false;
    }
}

} // namespace mirel::ui
