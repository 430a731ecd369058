#pragma once

#include "input/inputevent.h"

#include <QPoint>
#include <QRect>

namespace mirel::ui {

// The pixel of the desktop a normalised position names, the way the input
// injector picks it: floor(x * width), kept inside the desktop.
QPoint injectedPixel(double x, double y, const QRect &desktop);

// Whether an injected event would operate one of this program's own windows:
// a click or wheel turn over one of its visible windows, or a key while one
// of them holds the keyboard focus. The remote hand never operates them.
bool wouldOperateOwnWindow(const input::InputEvent &event);

} // namespace mirel::ui
