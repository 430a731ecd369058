// What each viewer event becomes before it reaches SendInput.
#include "input/localkeycodes.h"
#include "input/win/inputrecords.h"

#include <QtTest>

#include <limits>

using namespace mirel::input;

// Checks the INPUT records built for SendInput without sending any, and the Windows codes a local
// Qt key event gives.
class InputRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Positions scale to 0..65535 and the fraction is dropped. For example, 0.5 * 65535 = 32767.5
    // gives 32767 and 0.25 * 65535 = 16383.75 gives 16383. Values outside 0..1 clamp to the ends,
    // and NaN gives 0.
    void pointerPositionsSpanTheVirtualDesktop_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("corner") << 0.0 << 0.0 << 0 << 0;
        QTest::newRow("middle") << 0.5 << 0.25 << 32767 << 16383;
        QTest::newRow("beyond the edges") << 1.5 << -0.2 << 65535 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0 << 0 << 65535;
    }

    void pointerPositionsSpanTheVirtualDesktop()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        const INPUT move = InputRecords::pointerMove(x, y);
        QCOMPARE(move.type, DWORD(INPUT_MOUSE));
        QCOMPARE(move.mi.dwFlags, DWORD(0xC001));
        QTEST(int(move.mi.dx), "dx");
        QTEST(int(move.mi.dy), "dy");
    }

    // Buttons and wheels land where the viewer aimed, never wherever the
    // pointer happens to be: the check for this program's own windows looks there.
    void buttonsAndWheelsCarryTheirPosition_data()
    {
        // Type and button travel as plain ints so each row can give any value, and the test casts
        // them back.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<quint32>("data");
        const int button = int(InputEventType::MouseButton);
        QTest::newRow("left down") << button << int(MouseButton::Left) << true << quint32(MOUSEEVENTF_LEFTDOWN) << 0u;
        QTest::newRow("left up") << button << int(MouseButton::Left) << false << quint32(MOUSEEVENTF_LEFTUP) << 0u;
        QTest::newRow("right down") << button << int(MouseButton::Right) << true << quint32(MOUSEEVENTF_RIGHTDOWN) << 0u;
        QTest::newRow("middle up") << button << int(MouseButton::Middle) << false << quint32(MOUSEEVENTF_MIDDLEUP) << 0u;
        // A press with no button still yields the move record, followed by a record with no flags.
        QTest::newRow("no button") << button << int(MouseButton::None) << true << 0u << 0u;
        // The wheel row ignores pressed; the signed delta -240 goes into mouseData as its unsigned
        // bit pattern.
        QTest::newRow("wheel back") << int(InputEventType::MouseWheel) << 0 << false << quint32(MOUSEEVENTF_WHEEL)
                                    << quint32(-240);
    }

    void buttonsAndWheelsCarryTheirPosition()
    {
        QFETCH(int, type);
        QFETCH(int, button);
        QFETCH(bool, pressed);
        InputEvent event;
        event.type = InputEventType(type);
        event.button = MouseButton(button);
        event.pressed = pressed;
        event.x = 0.25;
        event.y = 0.75;
        // Every row gets a wheel delta, but only the wheel row is expected to use it.
        event.wheelDelta = -240;
        const std::vector<INPUT> records = InputRecords::forEvent(event);
        // Each event becomes exactly two records: an absolute move to the event's position, then
        // the action itself.
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[0].mi.dwFlags, InputRecords::absoluteMoveFlags);
        // 0.25 * 65535 = 16383.75 and 0.75 * 65535 = 49151.25, both truncated.
        QCOMPARE(records[0].mi.dx, LONG(16383));
        QCOMPARE(records[0].mi.dy, LONG(49151));
        QTEST(quint32(records[1].mi.dwFlags), "flags");
        QTEST(quint32(records[1].mi.mouseData), "data");
    }

    // With no scan code, one is looked up from the virtual key, and the extended flag follows the
    // key (right Ctrl 163 and arrows are extended, left Ctrl is not). A scan code of 0x11D is sent
    // as 0x1D with the extended flag on. Without any scan code the record goes by virtual key
    // alone. A virtual key above the byte range is sent as 0xFF with no scan code, or as 0 when a
    // scan code exists.
    void keysGoByScanCodeWhereTheyHaveOne_data()
    {
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<int>("sentVirtualKey");
        QTest::addColumn<int>("sentScan");
        QTest::addColumn<quint32>("flags");
        const quint32 scan = KEYEVENTF_SCANCODE;
        const quint32 extendedScan = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY;
        QTest::newRow("A as sent") << 0x41 << 0x1E << false << true << 0x41 << 0x1E << scan;
        QTest::newRow("A released") << 0x41 << 0x1E << false << false << 0x41 << 0x1E << (scan | KEYEVENTF_KEYUP);
        QTest::newRow("right Ctrl, scan looked up") << 163 << 0 << false << true << 163 << 0x1D << extendedScan;
        QTest::newRow("left Ctrl, scan looked up") << 162 << 0 << false << true << 162 << 0x1D << scan;
        QTest::newRow("left Ctrl with a prefixed scan") << 162 << 0x11D << false << true << 162 << 0x1D << extendedScan;
        QTest::newRow("Enter marked extended by the viewer") << 13 << 0x1C << true << true << 13 << 0x1C << extendedScan;
        QTest::newRow("arrow, scan looked up") << 37 << 0 << false << true << 37 << 0x4B << extendedScan;
        QTest::newRow("no scan code anywhere") << 0xFF << 0 << false << false << 0xFF << 0 << quint32(KEYEVENTF_KEYUP);
        QTest::newRow("out-of-range key") << 0x1234 << 0 << false << true << 0xFF << 0 << 0u;
        QTest::newRow("out-of-range key with a scan code") << 0x1234 << 0x1E << false << true << 0 << 0x1E << scan;
    }

    void keysGoByScanCodeWhereTheyHaveOne()
    {
        QFETCH(int, virtualKey);
        QFETCH(int, scanCode);
        QFETCH(bool, extended);
        QFETCH(bool, pressed);
        const INPUT key = InputRecords::keyboard(virtualKey, scanCode, extended, pressed);
        QCOMPARE(key.type, DWORD(INPUT_KEYBOARD));
        QTEST(int(key.ki.wVk), "sentVirtualKey");
        QTEST(int(key.ki.wScan), "sentScan");
        QTEST(quint32(key.ki.dwFlags), "flags");
        // released() turns a record into its release by adding KEYEVENTF_KEYUP to the same flags,
        // so the rest of the record matches the press.
        QCOMPARE(InputRecords::released(key).ki.dwFlags, key.ki.dwFlags | KEYEVENTF_KEYUP);
    }

    // A Windows viewer sends its own keyboard's codes as Windows reports them.
    void localKeysAreSentAsTheSystemNamesThem_data()
    {
        // Native codes are passed through as Windows reported them, prefixed scan codes included;
        // Delete is extended by its virtual key despite a plain scan code. With no native codes,
        // both codes come from the Qt key.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<quint32>("nativeScanCode");
        QTest::addColumn<quint32>("nativeVirtualKey");
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("extended");
        QTest::newRow("A") << int(Qt::Key_A) << 0x1Eu << 0x41u << 0x41 << 0x1E << false;
        QTest::newRow("right Ctrl, E0-prefixed") << int(Qt::Key_Control) << 0x11Du << 0xA3u << 0xA3 << 0x11D << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 0x11Cu << 0x0Du << 0x0D << 0x11C << true;
        QTest::newRow("Delete by its virtual key") << int(Qt::Key_Delete) << 0x53u << 0x2Eu << 0x2E << 0x53 << true;
        QTest::newRow("no native codes: by the Qt key") << int(Qt::Key_F5) << 0u << 0u << 0x74 << 0x3F << false;
    }

    void localKeysAreSentAsTheSystemNamesThem()
    {
        QFETCH(int, qtKey);
        QFETCH(quint32, nativeScanCode);
        QFETCH(quint32, nativeVirtualKey);
        const WindowsKeyCodes codes = LocalKeyCodes::of(qtKey, Qt::NoModifier, nativeScanCode, nativeVirtualKey);
        QTEST(codes.virtualKey, "virtualKey");
        QTEST(codes.scanCode, "scanCode");
        QTEST(codes.extended, "extended");
    }
};

QTEST_GUILESS_MAIN(InputRecordsTest)

#include "inputrecordstest.moc"
