#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>

namespace mirel::input {

enum class InputEventType : qint32 { MouseMove = 0, MouseButton = 1, MouseWheel = 2, Key = 3 };
enum class MouseButton : qint32 { None = 0, Left = 1, Right = 2, Middle = 3 };

// One mouse or keyboard action of the viewer. Positions are normalised to
// the remote frame (0 = left/top, 1 = right/bottom); keys carry Windows
// virtual-key and set-1 scan codes on every platform.
struct InputEvent {
    InputEventType type = InputEventType::MouseMove;
    double x = 0;
    double y = 0;
    qint32 display = 0;
    qint32 keyCode = 0;
    qint32 scanCode = 0;
    bool extendedKey = false;
    MouseButton button = MouseButton::None;
    bool pressed = false;
    qint32 wheelDelta = 0;
    qint64 sequence = 0;
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
};

QJsonObject inputEventToJson(const InputEvent &event);
// Lenient: unknown kinds read as pointer moves, missing members as defaults.
InputEvent inputEventFromJson(const QJsonObject &object);

} // namespace mirel::input

Q_DECLARE_METATYPE(mirel::input::InputEvent)
