/*
 * Builds a RemoteSurfaceWidget ready to send input and records what it emits, for the surface
 * tests. Tests push synthetic mouse, wheel and key events in through the helper methods and read
 * the events vector; wheel and key also report whether the surface accepted the event.
 */
#pragma once

#include "input/inputevent.h"
#include "ui/session/remotesurfacewidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <vector>

// A controlled surface showing a white frame, with every event it generates
// collected. Qt events are delivered with sendEvent so that positions keep
// their fractions and key events their native codes.
struct SurfaceFixture {
    // The defaults give a 2:1 frame in a 400 x 300 widget: scaled by 0.5 it is drawn 400 x 200,
    // with 50-pixel bands above and below.
    explicit SurfaceFixture(QSize widgetSize = {400, 300}, QSize frameSize = {800, 400})
    {
        surface.resize(widgetSize);
        QImage frame(frameSize, QImage::Format_ARGB32);
        frame.fill(Qt::white);
        surface.setFrame(frame);
        // Control is on from the start; tests that need view-only switch it off themselves.
        surface.setControlEnabled(true);
        QObject::connect(&surface, &mirel::ui::RemoteSurfaceWidget::inputEventGenerated,
                         [this](const mirel::input::InputEvent &event) { events.push_back(event); });
    }

    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button = Qt::NoButton)
    {
        // Only a press reports its button as held; release and move report no buttons.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, position, surface.mapToGlobal(position), button, held, Qt::NoModifier);
        QApplication::sendEvent(&surface, &event);
    }
    void move(QPointF position) { mouse(QEvent::MouseMove, position); }

    bool wheel(QPointF position, int angle)
    {
        // The angle goes into the vertical component, with no pixel delta.
        QWheelEvent event(position, surface.mapToGlobal(position), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&surface, &event);
        return event.isAccepted();
    }

    bool key(QEvent::Type type, int qtKey, quint32 xKeycode = 0, bool autoRepeat = false)
    {
        // xKeycode fills the native scan code argument, the code the surface tests use to decide
        // the Windows codes; native virtual key and modifiers stay 0.
        QKeyEvent event(type, qtKey, Qt::NoModifier, xKeycode, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(&surface, &event);
        // False means the surface ignored the key.
        return event.isAccepted();
    }

    mirel::ui::RemoteSurfaceWidget surface;
    // Filled in emission order by the inputEventGenerated connection; tests clear it to count only
    // later events.
    std::vector<mirel::input::InputEvent> events;
};
