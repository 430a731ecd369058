#include "ui/localwindowguard.h"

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
        const QWidget *target = QApplication::topLevelAt(injectedPixel(event.x, event.y, screen->virtualGeometry()));
        return target && target->isVisible();
    }
    case input::InputEventType::Key:
        return QApplication::activeWindow() != nullptr;
    default:
        return false;
    }
}

} // namespace mirel::ui
