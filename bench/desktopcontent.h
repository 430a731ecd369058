#pragma once

#include <QImage>
#include <QSize>

// A deterministic picture with what a desktop shows: a gradient wallpaper,
// windows with title bars, lines of glyph-like marks and a task bar.
QImage desktopContent(QSize size);
