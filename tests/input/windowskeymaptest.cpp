/*
 * Tests the table that links Windows key codes, X keycodes and Qt key events. On the host side, a
 * viewer's virtual key, scan code and extended flag must find the right KeyDefinition and so its X
 * keycode. This includes prefixed scan codes, missing scan codes and codes outside the table. On
 * the viewer side, a Qt key event with an X keycode, or only a keysym, must become the Windows
 * codes to send. everyKeyRoundTrips walks the whole table and checks that each entry survives the
 * trip from viewer to host.
 */
#include "input/windowskeymap.h"

#include <QtTest>

using namespace mirel::input;

class WindowsKeyMapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Host: what a viewer sends to the X keycode of the physical key (Xvfb's evdev keymap).
    void windowsCodesFindTheirXKeycode_data()
    {
        // The scan code decides left against right where the virtual key is generic: 0x10 with
        // 0x36 is right Shift (62). Right Ctrl is found either from virtual key 0xA3 or from the
        // 0x11D prefixed scan code. Up and keypad 8 share scan 0x48, and so do the two Enters; the
        // extended flag separates them. Slash and keypad Divide share 0x35, and virtual key 0x6F
        // picks the keypad key. With no scan code, or an unknown one, the virtual key alone
        // decides, and generic Shift means the left key.
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("xKeycode");

        QTest::newRow("A") << 0x41 << 0x1E << false << 38;
        QTest::newRow("0") << 0x30 << 0x0B << false << 19;
        QTest::newRow("left Shift") << 0xA0 << 0x2A << false << 50;
        QTest::newRow("generic Shift, right scan code") << 0x10 << 0x36 << false << 62;
        QTest::newRow("left Ctrl") << 0xA2 << 0x1D << false << 37;
        QTest::newRow("right Ctrl, flag from its virtual key") << 0xA3 << 0x1D << false << 105;
        QTest::newRow("right Ctrl as Windows reports it") << 0x11 << 0x11D << false << 105;
        QTest::newRow("Up, extended flag") << 0x26 << 0x48 << true << 111;
        QTest::newRow("keypad 8") << 0x68 << 0x48 << false << 80;
        QTest::newRow("Home") << 0x24 << 0x147 << true << 110;
        QTest::newRow("keypad 7") << 0x67 << 0x47 << false << 79;
        QTest::newRow("Enter") << 0x0D << 0x1C << false << 36;
        QTest::newRow("keypad Enter") << 0x0D << 0x1C << true << 104;
        QTest::newRow("slash") << 0xBF << 0x35 << false << 61;
        QTest::newRow("keypad Divide") << 0x6F << 0x35 << false << 106;
        QTest::newRow("keypad Multiply") << 0x6A << 0x37 << false << 63;
        QTest::newRow("Print Screen") << 0x2C << 0x137 << true << 107;
        QTest::newRow("Num Lock") << 0x90 << 0x45 << false << 77;
        QTest::newRow("Pause") << 0x13 << 0x45 << false << 127;
        QTest::newRow("Ctrl+Break") << 0x03 << 0x146 << false << 127;
        QTest::newRow("F1") << 0x70 << 0x3B << false << 67;
        QTest::newRow("F12") << 0x7B << 0x58 << false << 96;
        QTest::newRow("F24") << 0x87 << 0x76 << false << 202;
        QTest::newRow("A without scan code") << 0x41 << 0 << false << 38;
        QTest::newRow("Left without scan code") << 0x25 << 0 << false << 113;
        QTest::newRow("generic Shift without scan code") << 0x10 << 0 << false << 50;
        QTest::newRow("keypad 5 without scan code") << 0x65 << 0 << false << 84;
        QTest::newRow("unknown scan code, known key") << 0x41 << 0x7F << false << 38;
        // Keys outside the table find no definition.
        QTest::newRow("Volume Up is not on the table") << 0xAF << 0 << false << 0;
        QTest::newRow("a Qt key code is no virtual key") << 0x01000000 << 0 << false << 0;
    }

    void windowsCodesFindTheirXKeycode()
    {
        QFETCH(int, virtualKey);
        QFETCH(int, scanCode);
        QFETCH(bool, extended);
        QFETCH(int, xKeycode);
        const KeyDefinition *key = keyForWindowsCodes(virtualKey, scanCode, extended);
        // A missing definition is reported as keycode 0, which is what the not-found rows expect.
        QCOMPARE(key ? static_cast<int>(xKeycodeOf(*key)) : 0, xKeycode);
    }

    // Viewer: a Qt key event (X keycode as its native scan code, 0 where the
    // platform has none) to the Windows codes it sends.
    void qtKeyEventsGiveWindowsCodes_data()
    {
        // The X keycode names the physical key, so Shift+1 delivered as Key_Exclam still sends
        // 0x31. Keycode 80 with Key_Up and the keypad modifier sends keypad 8. Extended keys send
        // their scan code with 0x100 added, for example right Ctrl as 0x11D. Without a keycode,
        // the Qt key and the keypad modifier decide. Without either of those, the keysym decides.
        // An unknown keycode such as 248 falls back to the Qt key, and nothing known gives all
        // zeros.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("xKeycode");
        QTest::addColumn<int>("keysym");
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("extended");

        QTest::newRow("a") << int(Qt::Key_A) << false << 38 << 0x61 << 0x41 << 0x1E << false;
        QTest::newRow("Shift+1") << int(Qt::Key_Exclam) << false << 10 << 0x21 << 0x31 << 0x02 << false;
        QTest::newRow("left Shift") << int(Qt::Key_Shift) << false << 50 << 0 << 0xA0 << 0x2A << false;
        QTest::newRow("right Shift") << int(Qt::Key_Shift) << false << 62 << 0 << 0xA1 << 0x36 << false;
        QTest::newRow("left Ctrl") << int(Qt::Key_Control) << false << 37 << 0 << 0xA2 << 0x1D << false;
        QTest::newRow("right Ctrl") << int(Qt::Key_Control) << false << 105 << 0 << 0xA3 << 0x11D << true;
        QTest::newRow("Up") << int(Qt::Key_Up) << false << 111 << 0 << 0x26 << 0x148 << true;
        QTest::newRow("keypad 8, Num Lock off") << int(Qt::Key_Up) << true << 80 << 0 << 0x68 << 0x48 << false;
        QTest::newRow("Enter") << int(Qt::Key_Return) << false << 36 << 0 << 0x0D << 0x1C << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 104 << 0 << 0x0D << 0x11C << true;
        QTest::newRow("keypad Divide") << int(Qt::Key_Slash) << true << 106 << 0 << 0x6F << 0x135 << true;
        QTest::newRow("keypad Minus") << int(Qt::Key_Minus) << true << 82 << 0 << 0x6D << 0x4A << false;
        QTest::newRow("minus") << int(Qt::Key_Minus) << false << 20 << 0 << 0xBD << 0x0C << false;
        QTest::newRow("F5") << int(Qt::Key_F5) << false << 71 << 0 << 0x74 << 0x3F << false;
        QTest::newRow("no keycode: Shift is the left one") << int(Qt::Key_Shift) << false << 0 << 0 << 0xA0 << 0x2A << false;
        QTest::newRow("no keycode: plus is the main key") << int(Qt::Key_Plus) << false << 0 << 0 << 0xBB << 0x0D << false;
        QTest::newRow("no keycode: keypad plus") << int(Qt::Key_Plus) << true << 0 << 0 << 0x6B << 0x4E << false;
        QTest::newRow("no keycode: keypad Enter") << int(Qt::Key_Enter) << true << 0 << 0 << 0x0D << 0x11C << true;
        QTest::newRow("no keycode: Left") << int(Qt::Key_Left) << false << 0 << 0 << 0x25 << 0x14B << true;
        QTest::newRow("only a keysym: F1") << 0 << false << 0 << 0xFFBE << 0x70 << 0x3B << false;
        QTest::newRow("only a keysym: Q") << 0 << false << 0 << 0x51 << 0x51 << 0x10 << false;
        QTest::newRow("unknown keycode falls back") << int(Qt::Key_A) << false << 248 << 0 << 0x41 << 0x1E << false;
        QTest::newRow("nothing known") << int(Qt::Key_VolumeUp) << false << 0 << 0x1008FF13 << 0 << 0 << false;
    }

    void qtKeyEventsGiveWindowsCodes()
    {
        QFETCH(int, qtKey);
        QFETCH(bool, keypad);
        QFETCH(int, xKeycode);
        QFETCH(int, keysym);
        QFETCH(int, virtualKey);
        QFETCH(int, scanCode);
        QFETCH(bool, extended);
        const WindowsKeyCodes codes = fromQtKeyEvent(qtKey, keypad ? Qt::KeypadModifier : Qt::NoModifier,
                                                     static_cast<quint32>(xKeycode), static_cast<quint32>(keysym));
        // The whole struct is compared, so virtual key, scan code and extended flag must all
        // match.
        QCOMPARE(codes, (WindowsKeyCodes{virtualKey, scanCode, extended}));
    }

    // Every key a viewer sends comes out on the host as the same physical key,
    // whether the host reads its scan code or only its virtual key.
    void everyKeyRoundTrips()
    {
        // Collects X keycodes to catch two table entries claiming the same physical key.
        QSet<quint32> keycodes;
        for (const KeyDefinition &key : keyDefinitions()) {
            // The virtual key in hex labels any failure.
            const QByteArray name = QByteArray::number(key.virtualKey, 16);
            QVERIFY2(!keycodes.contains(xKeycodeOf(key)), name);
            keycodes.insert(xKeycodeOf(key));
            // The reverse lookup must return this very entry, compared by address.
            QCOMPARE(keyForXKeycode(xKeycodeOf(key)), &key);

            const Qt::KeyboardModifiers modifiers = key.keypad ? Qt::KeypadModifier : Qt::NoModifier;
            // A keysym of 0 leaves only the Qt key, the keypad modifier and the X keycode to
            // decide.
            const WindowsKeyCodes sent = fromQtKeyEvent(key.qtKey, modifiers, xKeycodeOf(key), 0);
            QVERIFY2(sent.extended == key.extended, name);
            QVERIFY2(keyForWindowsCodes(sent.virtualKey, sent.scanCode, sent.extended) == &key, name);

            // A host reading only the virtual key may land on another entry that shares it (the
            // two Enters share 0x0D), so only the virtual key is compared.
            const KeyDefinition *byVirtualKey = keyForWindowsCodes(sent.virtualKey, 0, false);
            QVERIFY2(byVirtualKey && byVirtualKey->virtualKey == key.virtualKey, name);
        }
    }
};

int runWindowsKeyMapTest(int argc, char **argv)
{
    // Runs this suite with the caller's arguments and returns qExec's result.
    WindowsKeyMapTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "windowskeymaptest.moc"
