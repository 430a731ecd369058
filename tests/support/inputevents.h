#pragma once

#include "input/inputevent.h"
#include "xtestwindow.h"

#include <QList>

// Input events as a viewer would send them, and what an X window received.
namespace mirel::testsupport {

inline input::InputEvent pointerMove(double x, double y)
{
    input::InputEvent event;
    event.x = x;
    event.y = y;
    return event;
}

// Buttons and wheels carry the pointer position, as a viewer sends them.
inline input::InputEvent buttonEvent(input::MouseButton button, bool pressed, double x, double y)
{
    input::InputEvent event;
    event.type = input::InputEventType::MouseButton;
    event.x = x;
    event.y = y;
    event.button = button;
    event.pressed = pressed;
    return event;
}

inline input::InputEvent wheelEvent(qint32 delta, double x, double y)
{
    input::InputEvent event;
    event.type = input::InputEventType::MouseWheel;
    event.x = x;
    event.y = y;
    event.wheelDelta = delta;
    return event;
}

inline input::InputEvent keyEvent(int virtualKey, int scanCode, bool pressed, bool extended = false)
{
    input::InputEvent event;
    event.type = input::InputEventType::Key;
    event.keyCode = virtualKey;
    event.scanCode = scanCode;
    event.extendedKey = extended;
    event.pressed = pressed;
    return event;
}

// The keycodes or buttons of the received events of one type, in order.
inline QList<int> details(const QList<ReceivedEvent> &events, quint8 type)
{
    QList<int> result;
    for (const ReceivedEvent &event : events) {
        if (event.type == type)
            result.append(event.detail);
    }
    return result;
}

// The received events of one type, in order.
inline QList<ReceivedEvent> only(const QList<ReceivedEvent> &events, quint8 type)
{
    QList<ReceivedEvent> matching;
    for (const ReceivedEvent &event : events) {
        if (event.type == type)
            matching.append(event);
    }
    return matching;
}

} // namespace mirel::testsupport
