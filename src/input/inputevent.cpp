/*
 * Converts an InputEvent to and from its JSON wire form. Type and button travel as names, looked
 * up by their index in fixed lists. An unknown name reads as code 0, and an out-of-range code
 * writes the first name. Reading is lenient: missing or mistyped members become 0 or false, and a
 * bad timestamp leaves the event's default. InputEvent is registered as a metatype when the
 * library loads.
 */
#include "input/inputevent.h"

#include <QJsonValue>
#include <QStringList>

namespace mirel::input {

namespace {

// Wire names in code order; the index of a name is its code.
const QStringList &typeNames()
{
    static const QStringList names = {QStringLiteral("mouse_move"), QStringLiteral("mouse_button"),
                                      QStringLiteral("mouse_wheel"), QStringLiteral("key")};
    return names;
}

const QStringList &buttonNames()
{
    static const QStringList names = {QStringLiteral("none"), QStringLiteral("left"), QStringLiteral("right"),
                                      QStringLiteral("middle")};
    return names;
}

// The name of code, or the first name (the default) when code is outside the list.
QString wireName(const QStringList &names, qint32 code)
{
    // For example, a button code of 7 writes "none".
    return code >= 0 && code < names.size() ? names.at(code) : names.first();
}

// The code of text compared ignoring case, or 0 (the default) when unknown.
qint32 wireCode(const QStringList &names, const QJsonValue &value)
{
    const QString text = value.toString().trimmed();
    for (qsizetype index = 0; index < names.size(); ++index) {
        // Matching ignores case and surrounding spaces, so " KEY " reads as "key". A non-string
        // value becomes empty text and gives 0.
        if (names.at(index).compare(text, Qt::CaseInsensitive) == 0)
            return static_cast<qint32>(index);
    }
    return 0;
}

bool strictBool(const QJsonValue &value)
{
    // Only a JSON true counts; 1 or "true" read as false.
    return value.isBool() && value.toBool();
}

// Read as 64 bits, then kept to the low 32 bits like the sender's own field.
qint32 lowWord(const QJsonValue &value)
{
    // The cast through quint32 keeps the low 32 bits, so 4294967295 reads as -1.
    return static_cast<qint32>(static_cast<quint32>(value.toInteger()));
}

void registerInputEventType()
{
    qRegisterMetaType<InputEvent>("mirel::input::InputEvent");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerInputEventType)

QJsonObject inputEventToJson(const InputEvent &event)
{
    return QJsonObject{
        {QStringLiteral("type"), wireName(typeNames(), static_cast<qint32>(event.type))},
        {QStringLiteral("x"), event.x},
        {QStringLiteral("y"), event.y},
        {QStringLiteral("display"), event.display},
        {QStringLiteral("key_code"), event.keyCode},
        {QStringLiteral("scan_code"), event.scanCode},
        {QStringLiteral("extended_key"), event.extendedKey},
        {QStringLiteral("button"), wireName(buttonNames(), static_cast<qint32>(event.button))},
        {QStringLiteral("pressed"), event.pressed},
        {QStringLiteral("wheel_delta"), event.wheelDelta},
        {QStringLiteral("seq"), event.sequence},
        {QStringLiteral("ts"), event.timestamp.toUTC().toString(Qt::ISODateWithMs)},
    };
}

InputEvent inputEventFromJson(const QJsonObject &object)
{
    InputEvent event;
    event.type = static_cast<InputEventType>(wireCode(typeNames(), object.value(QStringLiteral("type"))));
    event.x = object.value(QStringLiteral("x")).toDouble();
    event.y = object.value(QStringLiteral("y")).toDouble();
    event.display = object.value(QStringLiteral("display")).toInt();
    event.keyCode = lowWord(object.value(QStringLiteral("key_code")));
    event.scanCode = lowWord(object.value(QStringLiteral("scan_code")));
    event.extendedKey = strictBool(object.value(QStringLiteral("extended_key")));
    event.button = static_cast<MouseButton>(wireCode(buttonNames(), object.value(QStringLiteral("button"))));
    event.pressed = strictBool(object.value(QStringLiteral("pressed")));
    event.wheelDelta = object.value(QStringLiteral("wheel_delta")).toInt();
    // The sequence is read at full 64-bit width, unlike the key codes.
    event.sequence = object.value(QStringLiteral("seq")).toInteger();

    const QDateTime sent =
        QDateTime::fromString(object.value(QStringLiteral("ts")).toString().trimmed(), Qt::ISODateWithMs);
    // A missing or unparsable "ts" keeps the event's default timestamp.
    if (sent.isValid())
        event.timestamp = sent.toUTC();
    return event;
}

} // namespace mirel::input
