/*
 * Drives XTestInputInjector against a live X server and checks, through an XTestWindow that
 * records what it receives, what actually arrives. One window and the client log in a temporary
 * directory are set up once for the run. Before each test, init discards stale events and builds a
 * new injector with control allowed, and cleanup destroys that injector. The tests cover refusal
 * without control or without a display, and failure and logging when the server dies. They also
 * cover pointer mapping onto root pixels, wheel deltas turned into button clicks, keys arriving as
 * physical keycodes, release of held input when control ends, and releases reusing the press's
 * keycode.
 */
#include "input/xtest/xtestinputinjector.h"
#include "storage/clientlog.h"
#include "tempprofile.h"
#include "inputevents.h"
#include "xtestwindow.h"

#include <xcb/xcb.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <limits>

using namespace mirel::input;
using mirel::testsupport::ReceivedEvent;
using mirel::testsupport::XTestWindow;
using namespace mirel::testsupport;

namespace {

// Masks for reading modifier state from received key events.
constexpr quint16 shiftMask = XCB_MOD_MASK_SHIFT;
constexpr quint16 controlMask = XCB_MOD_MASK_CONTROL;

} // namespace

class XTestInjectorTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<XTestWindow> window;
    std::unique_ptr<XTestInputInjector> injector;
    // Lives as long as the test object, so the log written under it can be read back in
    // lostXServerFailsAndIsLogged.
    QTemporaryDir logDirectory;

private Q_SLOTS:
    // One window for all: when its last client leaves, the X server resets
    // and refuses connections for a moment.
    void initTestCase()
    {
        window = std::make_unique<XTestWindow>();
        QVERIFY(window->isReady());
        QVERIFY(logDirectory.isValid());
        // Log lines land under logs/client.log in this directory.
        mirel::ClientLog::initialize(logDirectory.path());
    }

    void cleanupTestCase()
    {
        window.reset();
    }

    void init()
    {
        // Events left over from the previous test are dropped, so each test counts only its own.
        window->discardEvents();
        injector = std::make_unique<XTestInputInjector>();
        QVERIFY(injector->isInputDesktopAvailable());
        injector->setControlAllowed(true);
    }

    void cleanup()
    {
        // Destroying the injector releases whatever it still holds, as
        // heldKeysAndButtonsAreReleasedWhenControlEnds checks.
        injector.reset();
    }

    void nothingHappensUntilControlIsAllowed()
    {
        // A separate injector whose control is never allowed, unlike the shared one set up by
        // init.
        XTestInputInjector fresh;
        const QList<InputEvent> events = {pointerMove(0.5, 0.5), buttonEvent(MouseButton::Left, true, 0.5, 0.5),
                                          wheelEvent(120, 0.5, 0.5), keyEvent(0x41, 0x1E, true)};
        for (const InputEvent &event : events) {
            QVERIFY(!fresh.inject(event));
            QCOMPARE(fresh.lastError(), QStringLiteral("Remote control is not permitted for this session."));
        }
        // Waiting 200 ms for a single event and getting none shows nothing reached the window; no
        // key is left down either.
        QVERIFY(window->takeEvents(1, 200).isEmpty());
        QVERIFY(!window->anyKeyDown());
    }

    void noDisplayMeansNoInputDesktop()
    {
        // No server is expected on this display, so the injector has no desktop to inject into.
        XTestInputInjector nowhere(QStringLiteral(":4711"));
        nowhere.setControlAllowed(true);
        QVERIFY(!nowhere.isInputDesktopAvailable());
        QVERIFY(!nowhere.inject(pointerMove(0.5, 0.5)));
        QCOMPARE(nowhere.lastError(), QStringLiteral("Input injection is unavailable on the current desktop."));
    }

    void lostXServerFailsAndIsLogged()
    {
        // Xvfb picks a free display itself and writes its number to our pipe.
        QProcess server;
        // With -displayfd 1, Xvfb writes the display number it picked to standard output, which
        // the next lines read.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("640x480x24")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(server.canReadLine());
        const int display = server.readLine().trimmed().toInt();

        XTestInputInjector doomed(QStringLiteral(":%1").arg(display));
        doomed.setControlAllowed(true);
        // The first injection succeeds, proving the connection worked before the server was
        // stopped.
        QVERIFY(doomed.inject(keyEvent(0x41, 0x1E, true)));
        server.terminate();
        QVERIFY(server.waitForFinished());

        // Once the server is gone, injection fails with an XTest error message.
        QVERIFY(!doomed.inject(keyEvent(0x41, 0x1E, false)));
        QVERIFY2(doomed.lastError().startsWith(QStringLiteral("XTest input injection failed")),
                 qPrintable(doomed.lastError()));
        const QJsonObject logged =
            mirel::testsupport::readJsonLines(logDirectory.path() + QStringLiteral("/logs/client.log")).last();
        QCOMPARE(logged.value(QStringLiteral("category")).toString(), QStringLiteral("input"));
        QCOMPARE(logged.value(QStringLiteral("message")).toString(), QStringLiteral("XTest input injection failed."));
        QCOMPARE(logged.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
        // After the loss the injector also reports no input desktop.
        QVERIFY(!doomed.isInputDesktopAvailable());
    }

    void clickLandsOnTheMappedPixel_data()
    {
        // The root window is 1366 x 768, as the test asserts. 1.0 maps to the last pixel (1365,
        // 767), and 0.5 to (683, 384). 100/1366 maps back to pixel 100. Out-of-range values clamp
        // and NaN gives 0, while 0.25 * 768 = 192. X numbers the buttons left 1, middle 2 and
        // right 3.
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<MouseButton>("button");
        QTest::addColumn<int>("pixelX");
        QTest::addColumn<int>("pixelY");
        QTest::addColumn<int>("xButton");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("corner, left") << 0.0 << 0.0 << MouseButton::Left << 0 << 0 << 1;
        QTest::newRow("far corner, right") << 1.0 << 1.0 << MouseButton::Right << 1365 << 767 << 3;
        QTest::newRow("centre, middle") << 0.5 << 0.5 << MouseButton::Middle << 683 << 384 << 2;
        QTest::newRow("viewer's pixel 100 of 1366") << 100.0 / 1366 << 700.0 / 768 << MouseButton::Left << 100 << 700 << 1;
        QTest::newRow("clamped") << 1.5 << -0.2 << MouseButton::Left << 1365 << 0 << 1;
        QTest::newRow("not a number") << nan << 0.25 << MouseButton::Left << 0 << 192 << 1;
    }

    void clickLandsOnTheMappedPixel()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(MouseButton, button);
        QFETCH(int, pixelX);
        QFETCH(int, pixelY);
        QFETCH(int, xButton);
        QCOMPARE(window->rootWidth(), 1366);
        // The pointer rests elsewhere: the click itself says where it lands.
        QVERIFY(injector->inject(pointerMove(0.9, 0.9)));
        window->discardEvents();
        QVERIFY(injector->inject(buttonEvent(button, true, x, y)));
        QVERIFY(injector->inject(buttonEvent(button, false, x, y)));

        // Each button event brings its own motion to its position.
        QList<ReceivedEvent> events = window->takeEvents(4, 500);
        // Up to four events are taken, because each press and release may bring a motion; only the
        // two button events are checked.
        events.removeIf([](const ReceivedEvent &e) { return e.type == XCB_MOTION_NOTIFY; });
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].type, quint8(XCB_BUTTON_PRESS));
        QCOMPARE(events[0].detail, xButton);
        QCOMPARE(events[0].rootX, pixelX);
        QCOMPARE(events[0].rootY, pixelY);
        QCOMPARE(events[1].type, quint8(XCB_BUTTON_RELEASE));
        // No button may be left down after the release.
        QCOMPARE(window->pointerButtonMask(), 0);
    }

    void buttonNoneDoesNothing()
    {
        // A press with no button counts as injected, yet nothing reaches the window.
        QVERIFY(injector->inject(buttonEvent(MouseButton::None, true, 0.5, 0.5)));
        QVERIFY(window->takeEvents(1, 200).isEmpty());
    }

    void wheelClicksPerNotchKeepingTheRest_data()
    {
        // One notch is 120 of delta; positive deltas click button 4 and negative ones button 5,
        // and any remainder is kept for the next event. 60 + 60 makes one notch, while 60, -60,
        // -60 never reaches ±120. -200 gives one click with -80 left, and -80 - 40 = -120 gives a
        // second. The largest qint32 is capped at 100 clicks.
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<int>>("buttons");
        QTest::newRow("one notch up") << QList<int>{120} << QList<int>{4};
        QTest::newRow("two notches down") << QList<int>{-240} << QList<int>{5, 5};
        QTest::newRow("two halves make a notch") << QList<int>{60, 60} << QList<int>{4};
        QTest::newRow("back and forth cancels") << QList<int>{60, -60, -60} << QList<int>{};
        QTest::newRow("rest carries over") << QList<int>{-200, -40} << QList<int>{5, 5};
        QTest::newRow("absurd delta is bounded") << QList<int>{std::numeric_limits<qint32>::max()}
                                                 << QList<int>(100, 4);
    }

    void wheelClicksPerNotchKeepingTheRest()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, buttons);
        for (int delta : deltas)
            QVERIFY(injector->inject(wheelEvent(delta, 0.5, 0.5)));
        // Asks for two events more than expected, so extra clicks would be caught within the 300
        // ms.
        const QList<ReceivedEvent> events = window->takeEvents(2 * buttons.size() + 2, 300);
        // Presses and releases must both match the expected button list in order.
        QCOMPARE(details(events, XCB_BUTTON_PRESS), buttons);
        QCOMPARE(details(events, XCB_BUTTON_RELEASE), buttons);
    }

    // Each row: an optional modifier held around a key; the window must see
    // the physical keys and, through the server's keymap, the expected symbol.
    void keysArriveAsTheirPhysicalKeys_data()
    {
        // A modifier virtual key of 0 means the row has no modifier. Right Ctrl arrives as generic
        // 0x11 with the prefixed 0x11D, and Left as 0x14B with the extended flag; they must reach
        // keycodes 105 and 113. Up has no scan code and is found by its virtual key. Keypad
        // Divide's unextended 0x35 is picked out by virtual key 0x6F.
        QTest::addColumn<int>("modifierVk");
        QTest::addColumn<int>("modifierScan");
        QTest::addColumn<int>("modifierKeycode");
        QTest::addColumn<int>("modifierMask");
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("scan");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("keycode");
        QTest::addColumn<int>("keysym");

        QTest::newRow("a") << 0 << 0 << 0 << 0 << 0x41 << 0x1E << false << 38 << 0x61;
        QTest::newRow("left Shift+a") << 0xA0 << 0x2A << 50 << int(shiftMask) << 0x41 << 0x1E << false << 38 << 0x41;
        QTest::newRow("right Shift+1") << 0xA1 << 0x36 << 62 << int(shiftMask) << 0x31 << 0x02 << false << 10 << 0x21;
        QTest::newRow("left Ctrl+c") << 0xA2 << 0x1D << 37 << int(controlMask) << 0x43 << 0x2E << false << 54 << 0x63;
        QTest::newRow("right Ctrl+Left") << 0x11 << 0x11D << 105 << int(controlMask) << 0x25 << 0x14B << true << 113
                                         << 0xFF51;
        QTest::newRow("Up without scan code") << 0 << 0 << 0 << 0 << 0x26 << 0 << false << 111 << 0xFF52;
        QTest::newRow("keypad 8 (Num Lock off)") << 0 << 0 << 0 << 0 << 0x68 << 0x48 << false << 80 << 0xFF97;
        QTest::newRow("keypad Enter") << 0 << 0 << 0 << 0 << 0x0D << 0x11C << true << 104 << 0xFF8D;
        QTest::newRow("Enter") << 0 << 0 << 0 << 0 << 0x0D << 0x1C << false << 36 << 0xFF0D;
        QTest::newRow("keypad Divide") << 0 << 0 << 0 << 0 << 0x6F << 0x35 << false << 106 << 0xFFAF;
        QTest::newRow("F5") << 0 << 0 << 0 << 0 << 0x74 << 0x3F << false << 71 << 0xFFC2;
    }

    void keysArriveAsTheirPhysicalKeys()
    {
        QFETCH(int, modifierVk);
        QFETCH(int, modifierScan);
        QFETCH(int, modifierKeycode);
        QFETCH(int, modifierMask);
        QFETCH(int, vk);
        QFETCH(int, scan);
        QFETCH(bool, extended);
        QFETCH(int, keycode);
        QFETCH(int, keysym);

        const bool withModifier = modifierVk != 0;
        if (withModifier)
            QVERIFY(injector->inject(keyEvent(modifierVk, modifierScan, true)));
        QVERIFY(injector->inject(keyEvent(vk, scan, true, extended)));
        QVERIFY(injector->inject(keyEvent(vk, scan, false, extended)));
        if (withModifier)
            QVERIFY(injector->inject(keyEvent(modifierVk, modifierScan, false)));

        // Two events per key: a press and a release.
        const QList<ReceivedEvent> events = window->takeEvents(withModifier ? 4 : 2);
        const QList<int> expected = withModifier ? QList<int>{modifierKeycode, keycode} : QList<int>{keycode};
        QCOMPARE(details(events, XCB_KEY_PRESS), expected);
        // With a modifier, the main key's press follows the modifier's press.
        const ReceivedEvent &press = events[withModifier ? 1 : 0];
        // The press's state shows which modifier the server sees as held.
        QCOMPARE(press.state & (shiftMask | controlMask), modifierMask);
        // Column 1 of the keymap holds the shifted symbol, used when Shift is held.
        const int column = (modifierMask & shiftMask) ? 1 : 0;
        QCOMPARE(window->keysymOf(press.detail, column), quint32(keysym));
        // Every key pressed was also released.
        QVERIFY(!window->anyKeyDown());
    }

    // How control ends: 0 withdrawn, 1 released by the controller, 2 injector destroyed.
    void heldKeysAndButtonsAreReleasedWhenControlEnds_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("control withdrawn") << 0;
        QTest::newRow("session reset") << 1;
        QTest::newRow("injector destroyed") << 2;
    }

    void heldKeysAndButtonsAreReleasedWhenControlEnds()
    {
        QFETCH(int, ending);
        // Holds left Ctrl (keycode 37), A (keycode 38) and the left button.
        QVERIFY(injector->inject(keyEvent(0xA2, 0x1D, true)));
        QVERIFY(injector->inject(keyEvent(0x41, 0x1E, true)));
        QVERIFY(injector->inject(buttonEvent(MouseButton::Left, true, 0.5, 0.5)));
        // Up to four events, since the button press may bring a motion; the three presses must
        // remain once motions are removed.
        QList<ReceivedEvent> held = window->takeEvents(4, 500);
        held.removeIf([](const ReceivedEvent &e) { return e.type == XCB_MOTION_NOTIFY; });
        QCOMPARE(held.size(), 3);
        QVERIFY(window->anyKeyDown());

        if (ending == 0)
            injector->setControlAllowed(false);
        else if (ending == 1)
            injector->releaseAll();
        else
            injector.reset();

        // Each way of ending control must produce the two key releases and one button release.
        const QList<ReceivedEvent> events = window->takeEvents(3);
        QList<int> releasedKeys = details(events, XCB_KEY_RELEASE);
        // The keys are sorted because the order of their releases is not part of the check.
        std::sort(releasedKeys.begin(), releasedKeys.end());
        QCOMPARE(releasedKeys, (QList<int>{37, 38}));
        QCOMPARE(details(events, XCB_BUTTON_RELEASE), QList<int>{1});
        QVERIFY(!window->anyKeyDown());
        QCOMPARE(window->pointerButtonMask(), 0);
    }

    void releaseUsesTheKeycodeOfThePress()
    {
        // Move "a" to a spare keycode, press A there, then put the keymap back.
        const quint8 spare = window->unusedKeycode();
        // Zero means the window found no free keycode.
        QVERIFY(spare != 0);
        const QList<quint32> original = window->keysymsOf(38);
        const QList<quint32> none(original.size(), 0);
        // The guard restores the keymap even if a check below returns early.
        const auto restore = qScopeGuard([&] {
            window->setKeysyms(38, original);
            window->setKeysyms(spare, none);
        });
        // With "a" only on the spare keycode, the press must go there.
        window->setKeysyms(spare, original);
        window->setKeysyms(38, none);

        QVERIFY(injector->inject(keyEvent(0x41, 0x1E, true)));
        // The keymap is back to normal before the release, so a fresh lookup would now choose 38;
        // a release on the spare keycode shows the injector reused the press's keycode.
        window->setKeysyms(38, original);
        window->setKeysyms(spare, none);
        QVERIFY(injector->inject(keyEvent(0x41, 0x1E, false)));

        const QList<ReceivedEvent> events = window->takeEvents(2);
        QCOMPARE(details(events, XCB_KEY_PRESS), QList<int>{spare});
        QCOMPARE(details(events, XCB_KEY_RELEASE), QList<int>{spare});
        QVERIFY(!window->anyKeyDown());
    }
};

int runXTestInjectorTest(int argc, char **argv)
{
    // Runs this suite with the caller's arguments and returns qExec's result.
    XTestInjectorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "xtestinjectortest.moc"
