#pragma once

#include <QPointF>
#include <QRect>
#include <QString>

class QPainter;

namespace mirel::ui {

// The layers the remote surface paints, bottom to top. Each one leaves the
// painter's pen, brush and font as it found them.
void paintSurfaceBackground(QPainter &painter, const QRect &widgetRect);
void paintPlaceholderCard(QPainter &painter, const QRect &widgetRect, const QString &statusLine,
                          const QString &targetLine);
// pointer is in frame coordinates (0 to 1) of the frame drawn into target.
void paintRemotePointer(QPainter &painter, const QRect &target, const QPointF &pointer);
void paintViewOnlyOverlay(QPainter &painter, const QRect &target);
void paintInputPausedOverlay(QPainter &painter, const QRect &target);
// Over the picture while the link is down, so an old picture is not taken for a live one.
void paintReconnectingNotice(QPainter &painter, const QRect &area);

} // namespace mirel::ui
