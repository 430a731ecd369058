/*
 * Tests the conversion of an InputEvent to and from a flat JSON object of twelve members. It
 * checks the exact wire output for a key event and round trips for key, button and wheel events.
 * It also covers what gets written for out-of-range enum values and how leniently input is read:
 * names in any case, unknown names, non-boolean flags, oversized integers and a missing or bad
 * timestamp. Registration of the type for variants is checked too. There is no main here:
 * runInputEventTest is the entry point that the input suite's main calls.
 */
#include "input/inputevent.h"

#include <QJsonDocument>
#include <QtTest>

using namespace mirel::input;

namespace {

// An unparsable string gives a null document, whose object() is empty, so a broken literal shows
// up as a comparison failure rather than a crash.
QJsonObject parseObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Every member gets a value that differs from its default, so a member that serialisation dropped
// or misread would change the output.
InputEvent keyEvent()
{
    InputEvent event;
    event.type = InputEventType::Key;
    event.x = 0.25;
    event.y = 0.75;
    event.display = 1;
    event.keyCode = 163;
    event.scanCode = 0x11D;
    event.extendedKey = true;
    event.pressed = true;
    event.sequence = 42;
    // Non-zero milliseconds in UTC pin the written format to millisecond precision with a trailing
    // Z, as in the expected text below.
    event.timestamp = QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 125), Qt::UTC);
    return event;
}

} // namespace

class InputEventTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheTwelveWireMembers()
    {
        const QJsonObject expected = parseObject(R"({"type":"key","x":0.25,"y":0.75,"display":1,"key_code":163,
            "scan_code":285,"extended_key":true,"button":"none","pressed":true,"wheel_delta":0,"seq":42,
            "ts":"2025-01-31T09:15:02.125Z"})");
        // QJsonObject equality compares members by key, so the order of keys in the literal does
        // not matter; 0x11D appears there as 285.
        QCOMPARE(inputEventToJson(keyEvent()), expected);
    }

    void roundTripsEveryField_data()
    {
        QTest::addColumn<InputEvent>("event");
        QTest::newRow("key") << keyEvent();
        InputEvent button = keyEvent();
        button.type = InputEventType::MouseButton;
        button.button = MouseButton::Middle;
        button.pressed = false;
        QTest::newRow("button") << button;
        InputEvent wheel = keyEvent();
        wheel.type = InputEventType::MouseWheel;
        wheel.wheelDelta = -360;
        // 2^40 does not fit in 32 bits, so this row shows the sequence survives as a 64-bit value
        // through a JSON number.
        wheel.sequence = Q_INT64_C(1) << 40;
        wheel.keyCode = -1;
        QTest::newRow("wheel, 40-bit sequence") << wheel;
    }

    // Every row must write exactly twelve members, whatever its type, so no member is left out for
    // kinds that do not use it. Writing the parsed event again must give back the same object.
    void roundTripsEveryField()
    {
        QFETCH(InputEvent, event);
        const QJsonObject json = inputEventToJson(event);
        QCOMPARE(json.size(), 12);
        QCOMPARE(inputEventToJson(inputEventFromJson(json)), json);
    }

    void outOfRangeKindsWriteTheirDefaults()
    {
        InputEvent event;
        // Neither value names a known enumerator; the writer must still emit a valid name instead
        // of failing.
        event.type = static_cast<InputEventType>(7);
        event.button = static_cast<MouseButton>(-1);
        const QJsonObject json = inputEventToJson(event);
        QCOMPARE(json.value(QStringLiteral("type")).toString(), QStringLiteral("mouse_move"));
        QCOMPARE(json.value(QStringLiteral("button")).toString(), QStringLiteral("none"));
    }

    void readsLeniently()
    {
        // Type and button names match regardless of case.
        const InputEvent shouted =
            inputEventFromJson(parseObject(R"({"type":"MOUSE_BUTTON","button":"Right","pressed":true})"));
        QCOMPARE(shouted.type, InputEventType::MouseButton);
        QCOMPARE(shouted.button, MouseButton::Right);
        QVERIFY(shouted.pressed);

        // An unknown type reads as a mouse move and an unknown button as None, while the
        // coordinates are still taken.
        const InputEvent unknown =
            inputEventFromJson(parseObject(R"({"type":"teleport","x":0.5,"y":0.125,"button":"thumb"})"));
        QCOMPARE(unknown.type, InputEventType::MouseMove);
        QCOMPARE(unknown.x, 0.5);
        QCOMPARE(unknown.y, 0.125);
        QCOMPARE(unknown.button, MouseButton::None);

        // Flags only from JSON booleans; codes read as 64 bits and kept in 32.
        const InputEvent loose = inputEventFromJson(parseObject(
            R"({"type":"key","pressed":"true","extended_key":1,"key_code":4294967361,"scan_code":-1,"seq":1099511627776})"));
        // The string "true" and the number 1 both leave the flags false: only a JSON boolean sets
        // them.
        QVERIFY(!loose.pressed);
        QVERIFY(!loose.extendedKey);
        // 4294967361 is 2^32 + 65; keeping the low 32 bits gives 65.
        QCOMPARE(loose.keyCode, 65);
        QCOMPARE(loose.scanCode, -1);
        // 1099511627776 is 2^40, kept whole because the sequence is 64-bit.
        QCOMPARE(loose.sequence, Q_INT64_C(1099511627776));
    }

    void timestampFallsBackToParseTime_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The three rows cover an absent "ts", unparsable text and a number where text is
        // expected.
        QTest::newRow("missing") << QByteArray(R"({"type":"key"})");
        QTest::newRow("malformed") << QByteArray(R"({"type":"key","ts":"yesterday"})");
        QTest::newRow("not text") << QByteArray(R"({"type":"key","ts":1738314902})");
    }

    void timestampFallsBackToParseTime()
    {
        QFETCH(QByteArray, json);
        // Reading the clock before and after the parse brackets the fallback, so the timestamp
        // must be the UTC time at which the event was read.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const InputEvent event = inputEventFromJson(QJsonDocument::fromJson(json).object());
        QVERIFY(event.timestamp >= before);
        QVERIFY(event.timestamp <= QDateTime::currentDateTimeUtc());
    }

    void travelsInVariantsByName()
    {
        // The lookup is by the fully qualified name and must resolve to the same meta-type as
        // InputEvent itself.
        const QMetaType type = QMetaType::fromName("mirel::input::InputEvent");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<InputEvent>());
    }
};

// Runs this suite with the caller's arguments; qExec returns non-zero when any test function
// fails.
int runInputEventTest(int argc, char **argv)
{
    InputEventTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "inputeventtest.moc"
