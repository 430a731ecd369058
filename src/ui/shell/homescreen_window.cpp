// The frameless window's own chrome: dragging by the title bar, the window
// buttons, and the painted background.
#include "ui/shell/homescreen.h"

#include "ui/shell/windowcontrolbutton.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace mirel::ui {

// A left-button release on the ID label emits copyIdRequested and is consumed. Every title bar
// event goes to filterTitleBar. Show and window-state events of the top window refresh the
// maximize glyph and the chrome, but still pass on.
bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == idLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Q_EMIT copyIdRequested();
        return true;
    }
    if (watched == titleBar)
        return filterTitleBar(event);
    if (watched == window() && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
        updateMaximizeGlyph();
        updateChrome();
    }
    return QWidget::eventFilter(watched, event);
}

// A left press records the cursor's global position minus the frame's top-left: a press at
// (500,40) with the frame at (400,20) gives (100,20), and each move keeps that offset. Moves are
// ignored while maximized, and only double-clicks are consumed.
bool HomeScreen::filterTitleBar(QEvent *event)
{
    QWidget *top = window();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            dragging = true;
            dragOffset = mouse->globalPosition().toPoint() - top->frameGeometry().topLeft();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (dragging && (mouse->buttons() & Qt::LeftButton) && !top->isMaximized())
            top->move(mouse->globalPosition().toPoint() - dragOffset);
        return false;
    }
    case QEvent::MouseButtonRelease:
        dragging = false;
        return false;
    case QEvent::MouseButtonDblClick:
        toggleMaximized();
        return true;
    default:
        return false;
    }
}

void HomeScreen::toggleMaximized()
{
    QWidget *top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
    updateMaximizeGlyph();
}

void HomeScreen::updateMaximizeGlyph()
{
    // Keeps the button glyph in step with the window, since a window can be maximized other than
    // through this button.
    maximizeButton->setControl(window()->isMaximized() ? WindowControl::Restore : WindowControl::Maximize);
}

// Fills the whole widget with a faint diagonal gradient and a 1-pixel border; the rectangle is
// inset by half a pixel so the stroke lands on whole pixels.
void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QLinearGradient background(area.topLeft(), area.bottomRight());
    background.setColorAt(0, QColor(252, 253, 255, 252));
    background.setColorAt(0.52, QColor(247, 250, 254, 250));
    background.setColorAt(1, QColor(243, 247, 252, 248));
    painter.setPen(QPen(QColor(197, 210, 229, 216), 1));
    painter.setBrush(background);
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    // Each glow sets its centre and radius as fractions of the widget size and fades to a
    // transparent copy of its colour; the clip keeps it inside the widget.
    auto glow = [&painter, &area](qreal cx, qreal cy, qreal radius, QColor colour) {
        QRadialGradient gradient(QPointF(cx * area.width(), cy * area.height()), radius * area.width());
        gradient.setColorAt(0, colour);
        colour.setAlpha(0);
        gradient.setColorAt(1, colour);
        painter.setBrush(gradient);
        painter.drawRect(area);
    };
    glow(0.16, 0.10, 0.22, QColor(197, 149, 69, 20));
    glow(0.82, 0.72, 0.24, QColor(63, 111, 187, 18));
}

} // namespace mirel::ui
