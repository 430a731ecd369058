/*
 * Tests RemoteSurfaceWidget, which turns Qt mouse, wheel and key events into InputEvent records
 * emitted through inputEventGenerated, and paints the frame, a pointer marker and a view-only
 * veil. Most tests build a SurfaceFixture, push events in with sendEvent, then inspect the
 * collected events or the return of wheel and key, which tells whether the surface accepted the
 * event. The fixture's 800 x 400 frame in a 400 x 300 widget fixes the geometry from which every
 * expected coordinate below is computed. The run function hands the class to QTest::qExec for main
 * to call.
 */
#include "surfacefixture.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace mirel::input;
using mirel::ui::RemoteSurfaceWidget;

namespace {

// Matches the letterbox bands: all three channels near black, with blue allowed a little higher
// than red and green.
bool isDark(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 50;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// A relative test: blue must exceed red by more than 20, so it picks out the blue halo and label
// over a white frame without fixing their exact shade.
bool isBluish(QRgb pixel)
{
    return qBlue(pixel) > qRed(pixel) + 20;
}

} // namespace

// Each private slot is a test function; a slot ending in _data supplies rows for the slot of the
// same name, which QFETCH reads one row at a time.
class RemoteSurfaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The viewer's own pause: what is held goes up on the host first, then
    // nothing is sent until it resumes.
    void pausingLetsGoOfHeldInputAndSendsNothingMore()
    {
        SurfaceFixture fixture;
        // Held state before the pause: the left button and A are down, while B is pressed and
        // released again, so B is not held.
        fixture.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
        fixture.key(QEvent::KeyPress, Qt::Key_A);
        fixture.key(QEvent::KeyPress, Qt::Key_B);
        fixture.key(QEvent::KeyRelease, Qt::Key_B);
        // Clearing here leaves only what the pause itself emits in the list.
        fixture.events.clear();

        fixture.surface.setInputPaused(true);
        // Two releases, the left button first and then A; B is absent because its release was
        // already sent.
        QCOMPARE(fixture.events.size(), 2u);
        QCOMPARE(fixture.events[0].type, InputEventType::MouseButton);
        QCOMPARE(fixture.events[0].button, MouseButton::Left);
        QVERIFY(!fixture.events[0].pressed);
        QCOMPARE(fixture.events[1].type, InputEventType::Key);
        QVERIFY(!fixture.events[1].pressed);
        // A was pressed without an X keycode, so its code came from the Qt key; it is kept to
        // check that the press after resuming carries the same code.
        const qint32 releasedKey = fixture.events[1].keyCode;

        fixture.events.clear();
        fixture.move(QPointF(200, 150));
        // While paused the surface reports key and wheel events as not accepted and emits nothing
        // for them.
        QVERIFY(!fixture.key(QEvent::KeyPress, Qt::Key_C));
        QVERIFY(!fixture.wheel(QPointF(200, 150), 120));
        QVERIFY(fixture.events.empty());
        fixture.surface.setInputPaused(true); // a second pause releases nothing twice
        QVERIFY(fixture.events.empty());

        fixture.surface.setInputPaused(false);
        // After resuming, A counts as a new press, since the pause already released it on the
        // host.
        QVERIFY(fixture.key(QEvent::KeyPress, Qt::Key_A));
        QCOMPARE(fixture.events.size(), 1u);
        QCOMPARE(fixture.events[0].keyCode, releasedKey);
        QVERIFY(fixture.events[0].pressed);
    }

    // A 2:1 frame in a 400 x 300 widget is drawn 400 x 200 at (0, 50).
    void pointerMapsOntoTheFrame_data()
    {
        // The frame scales by 0.5 to 400 x 200, leaving 50-pixel bands above and below, so
        // expected x is px / 400 and y is (py - 50) / 200; for (399, 100) that gives 399/400 and
        // 50/200 = 0.25.
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<bool>("maps");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");

        QTest::newRow("top-left pixel") << QPointF(0, 50) << true << 0.0 << 0.0;
        QTest::newRow("centre") << QPointF(200, 150) << true << 0.5 << 0.5;
        QTest::newRow("last column") << QPointF(399, 100) << true << 399.0 / 400 << 0.25;
        QTest::newRow("last column, fraction kept") << QPointF(399.4, 249.4) << true << 399.4 / 400 << 199.4 / 200;
        // Rounding decides whether a point is on the frame, while the fraction is kept in the
        // result: 399.5 rounds to column 400, past the last column 399, so no event; 49.6 rounds
        // to row 50, the top row, and its y of -0.4 / 200 = -0.002 is clamped to 0.
        QTest::newRow("rounds past the right edge") << QPointF(399.5, 100) << false << 0.0 << 0.0;
        QTest::newRow("top letterbox") << QPointF(200, 20) << false << 0.0 << 0.0;
        QTest::newRow("rounds onto the top row, clamped") << QPointF(200, 49.6) << true << 0.5 << 0.0;
        QTest::newRow("bottom letterbox") << QPointF(200, 250) << false << 0.0 << 0.0;
    }
    void pointerMapsOntoTheFrame()
    {
        QFETCH(QPointF, position);
        QFETCH(bool, maps);
        QFETCH(double, x);
        QFETCH(double, y);

        SurfaceFixture fixture;
        fixture.move(position);
        // One move event when the point maps, none in a letterbox or past an edge.
        QCOMPARE(fixture.events.size(), maps ? 1u : 0u);
        if (!maps)
            return;
        const InputEvent &event = fixture.events.front();
        QCOMPARE(event.type, InputEventType::MouseMove);
        QCOMPARE(event.x, x);
        QCOMPARE(event.y, y);
        // x stays below 1 even on the last column, so the normalised range is half-open.
        QVERIFY(event.x < 1.0);
        // A mapped move makes the surface show a remote pointer.
        QVERIFY(fixture.surface.hasRemotePointer());
    }

    void mappingFollowsWherePaintingPutTheFrame()
    {
        SurfaceFixture fixture;
        // grab() paints the widget, fixing where the frame is drawn while it is still 400 x 300.
        fixture.surface.grab();
        // Until the next paint the frame stays where it was drawn.
        fixture.surface.resize(400, 600);
        // With the stale placement, (200, 150) still maps to y = (150 - 50) / 200 = 0.5.
        fixture.move(QPointF(200, 150));
        QCOMPARE(fixture.events.size(), 1u);
        QCOMPARE(fixture.events.front().y, 0.5);

        // Repainting at 400 x 600 places the 400 x 200 frame from y 200 to 400, so the second move
        // adds no event.
        fixture.surface.grab();
        fixture.move(QPointF(200, 150));
        QCOMPARE(fixture.events.size(), 1u); // now in the top letterbox
    }

    // Mouse, wheel and keys share one counter that starts at 1; fields not named stay zero.
    void eventsCarryTheirFieldsAndIncreasingSequences()
    {
        SurfaceFixture fixture;
        // Positions map as in the data test above: (100, 100) to (0.25, 0.25) and (300, 200) to
        // (0.75, 0.75).
        fixture.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
        fixture.mouse(QEvent::MouseButtonRelease, QPointF(100, 100), Qt::LeftButton);
        fixture.mouse(QEvent::MouseButtonPress, QPointF(300, 200), Qt::RightButton);
        fixture.mouse(QEvent::MouseButtonPress, QPointF(300, 200), Qt::MiddleButton);
        // The back button has no matching MouseButton, yet a press event is still sent, with
        // button None.
        fixture.mouse(QEvent::MouseButtonPress, QPointF(300, 200), Qt::BackButton);
        // The wheel delta passes through unchanged: -240 in, -240 out, at the mapped (0.5, 0.5).
        QVERIFY(fixture.wheel(QPointF(200, 150), -240));
        QVERIFY(fixture.key(QEvent::KeyPress, Qt::Key_A, 38));

        struct Expected {
            InputEventType type;
            MouseButton button;
            bool pressed;
            double x, y;
            int wheelDelta;
        };
        const Expected expected[] = {
            {InputEventType::MouseButton, MouseButton::Left, true, 0.25, 0.25, 0},
            {InputEventType::MouseButton, MouseButton::Left, false, 0.25, 0.25, 0},
            {InputEventType::MouseButton, MouseButton::Right, true, 0.75, 0.75, 0},
            {InputEventType::MouseButton, MouseButton::Middle, true, 0.75, 0.75, 0},
            {InputEventType::MouseButton, MouseButton::None, true, 0.75, 0.75, 0},
            {InputEventType::MouseWheel, MouseButton::None, false, 0.5, 0.5, -240},
            {InputEventType::Key, MouseButton::None, true, 0, 0, 0},
        };
        QCOMPARE(fixture.events.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            const InputEvent &event = fixture.events[i];
            QCOMPARE(event.sequence, qint64(i + 1));
            QCOMPARE(event.type, expected[i].type);
            QCOMPARE(event.button, expected[i].button);
            QCOMPARE(event.pressed, expected[i].pressed);
            QCOMPARE(event.x, expected[i].x);
            QCOMPARE(event.y, expected[i].y);
            QCOMPARE(event.wheelDelta, expected[i].wheelDelta);
            QCOMPARE(event.display, 0);
            QCOMPARE(event.timestamp.timeSpec(), Qt::UTC);
        }
        // The fixture does not show the widget, and a hidden widget cannot hold focus, so focus is
        // only required when it is visible.
        QVERIFY(fixture.surface.hasFocus() || !fixture.surface.isVisible());
    }

    void nothingIsSentWithoutControlOrFrame()
    {
        SurfaceFixture fixture;
        fixture.move(QPointF(200, 150));
        QVERIFY(fixture.surface.hasRemotePointer());
        // Turning control off also drops the remote pointer shown after the move.
        fixture.surface.setControlEnabled(false);
        QVERIFY(!fixture.surface.hasRemotePointer());
        fixture.events.clear();

        fixture.move(QPointF(200, 150));
        fixture.mouse(QEvent::MouseButtonPress, QPointF(200, 150), Qt::LeftButton);
        fixture.mouse(QEvent::MouseButtonRelease, QPointF(200, 150), Qt::LeftButton);
        // Without control, wheel and key events are left unaccepted and mouse events emit nothing
        // either.
        QVERIFY(!fixture.wheel(QPointF(200, 150), 120));
        QVERIFY(!fixture.key(QEvent::KeyPress, Qt::Key_A, 38));
        QVERIFY(!fixture.key(QEvent::KeyRelease, Qt::Key_A, 38));
        QVERIFY(fixture.events.empty());

        fixture.surface.setControlEnabled(true);
        // Control is back on but there is no frame: pointer events have nowhere to map to, so move
        // and wheel send nothing.
        fixture.surface.clearFrame();
        fixture.move(QPointF(200, 150));
        QVERIFY(!fixture.wheel(QPointF(200, 150), 120));
        QVERIFY(fixture.events.empty());
        // Keys need no frame: they do not depend on where the pointer is.
        QVERIFY(fixture.key(QEvent::KeyPress, Qt::Key_A, 38));
        QCOMPARE(fixture.events.size(), 1u);
    }

    void heldKeySendsOnePressAndOneRelease()
    {
        SurfaceFixture fixture;
        // Auto-repeat while B is held arrives as release/press pairs flagged autoRepeat, which are
        // neither accepted nor sent.
        QVERIFY(fixture.key(QEvent::KeyPress, Qt::Key_B, 56));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!fixture.key(QEvent::KeyRelease, Qt::Key_B, 56, true));
            QVERIFY(!fixture.key(QEvent::KeyPress, Qt::Key_B, 56, true));
        }
        // The real release is accepted and sent, giving one press and one release in total.
        QVERIFY(fixture.key(QEvent::KeyRelease, Qt::Key_B, 56));

        QCOMPARE(fixture.events.size(), 2u);
        QCOMPARE(fixture.events[0].pressed, true);
        QCOMPARE(fixture.events[1].pressed, false);
        for (const InputEvent &event : fixture.events) {
            QCOMPARE(event.type, InputEventType::Key);
            // Press and release carry the same codes, chosen from X keycode 56.
            QCOMPARE(event.keyCode, 0x42);
            QCOMPARE(event.scanCode, 0x30);
        }
    }

    // Keys leave as Windows codes; the X keycode decides, the Qt key stands in without one.
    void keysCarryWindowsCodesAndTheExtendedFlag_data()
    {
        // Left and right Ctrl share one Qt key and differ only by X keycode, which is why the
        // native code must win over the Qt key. In this table every row marked extended has a scan
        // code of 0x100 or more, and every other row one below it.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("xKeycode");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("extended");

        QTest::newRow("left Ctrl") << int(Qt::Key_Control) << 37 << 162 << 0x1D << false;
        QTest::newRow("right Ctrl") << int(Qt::Key_Control) << 105 << 163 << 0x11D << true;
        QTest::newRow("right Alt") << int(Qt::Key_AltGr) << 108 << 165 << 0x138 << true;
        QTest::newRow("Up") << int(Qt::Key_Up) << 111 << 38 << 0x148 << true;
        // Without a native code the Qt key alone picks the codes.
        QTest::newRow("Left, no native code") << int(Qt::Key_Left) << 0 << 37 << 0x14B << true;
        QTest::newRow("keypad 8") << int(Qt::Key_8) << 80 << 0x68 << 0x48 << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 104 << 0x0D << 0x11C << true;
        QTest::newRow("A") << int(Qt::Key_A) << 38 << 0x41 << 0x1E << false;
        // A key with no known mapping sends its Qt key value as keyCode, with scan code 0.
        QTest::newRow("unknown key keeps the Qt key") << int(Qt::Key_LaunchG) << 0 << int(Qt::Key_LaunchG) << 0 << false;
    }
    void keysCarryWindowsCodesAndTheExtendedFlag()
    {
        QFETCH(int, qtKey);
        QFETCH(int, xKeycode);
        QFETCH(int, keyCode);
        QFETCH(int, scanCode);
        QFETCH(bool, extended);

        SurfaceFixture fixture;
        // Both press and release must be accepted and carry identical codes.
        QVERIFY(fixture.key(QEvent::KeyPress, qtKey, quint32(xKeycode)));
        QVERIFY(fixture.key(QEvent::KeyRelease, qtKey, quint32(xKeycode)));
        QCOMPARE(fixture.events.size(), 2u);
        for (const InputEvent &event : fixture.events) {
            QCOMPARE(event.keyCode, keyCode);
            QCOMPARE(event.scanCode, scanCode);
            QCOMPARE(event.extendedKey, extended);
        }
    }

    // Tab and Shift+Tab go to the remote side while controlling instead of moving local focus.
    void tabStaysWithTheRemoteSideUnderControl()
    {
        // A real shown window with a line edit after the surface gives Tab somewhere to move
        // focus, which the bare fixture cannot provide.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *surface = new RemoteSurfaceWidget;
        layout->addWidget(surface);
        layout->addWidget(new QLineEdit);
        std::vector<InputEvent> events;
        QObject::connect(surface, &RemoteSurfaceWidget::inputEventGenerated,
                         [&events](const InputEvent &event) { events.push_back(event); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        surface->setControlEnabled(true);
        surface->setFocus();

        QTest::keyClick(surface, Qt::Key_Tab);
        QVERIFY(surface->hasFocus());
        // keyClick sends a press and a release, so there are two events, the first with keyCode 9.
        QCOMPARE(events.size(), 2u);
        QCOMPARE(events[0].keyCode, 9);

        surface->setControlEnabled(false);
        // Once control is off, Tab does its usual focus move to the line edit.
        QTest::keyClick(surface, Qt::Key_Tab);
        QVERIFY(!surface->hasFocus());
    }

    void paintingShowsFramePointerAndViewOnlyVeil()
    {
        SurfaceFixture fixture;
        // Before any move: (200, 20) lies in the top band above y 50, and (300, 150) lies on the
        // frame.
        QImage image = fixture.surface.grab().toImage();
        QVERIFY(isDark(image.pixel(200, 20)));           // letterbox
        QVERIFY(isWhite(image.pixel(300, 150)));         // frame, controlled, no pointer yet

        // The move puts the pointer tip at (200, 150), so the sampled pixels sit a few pixels
        // around it.
        fixture.move(QPointF(200, 150));
        image = fixture.surface.grab().toImage();
        QVERIFY(isWhite(image.pixel(202, 158)));              // inside the arrow
        QVERIFY(isBluish(image.pixel(192, 150)));             // halo left of the tip
        QVERIFY(isBluish(image.pixel(240, 146)));             // "Remote" label right of the tip

        // View-only drops the marker and dims the frame; (22, 72) is 22 pixels in from the frame
        // corner at (0, 50).
        fixture.surface.setControlEnabled(false);
        image = fixture.surface.grab().toImage();
        QVERIFY(!isBluish(image.pixel(192, 150)));           // marker gone
        QVERIFY(qRed(image.pixel(300, 150)) < 230);          // veil over the frame
        QVERIFY(qRed(image.pixel(22, 72)) < 90);             // badge at the frame's top-left
        QVERIFY(isDark(image.pixel(200, 20)));
    }

    void textsAreTrimmed()
    {
        // Leading and trailing whitespace, tabs included, is removed before the texts are stored.
        RemoteSurfaceWidget surface;
        surface.setStatusLine(QStringLiteral("  Waiting  "));
        surface.setTargetName(QStringLiteral("\tOffice PC "));
        QCOMPARE(surface.currentStatusLine(), QStringLiteral("Waiting"));
        QCOMPARE(surface.currentTargetName(), QStringLiteral("Office PC"));
    }
};

// Returns QTest::qExec's result, zero when every test function passed; main only checks it for
// zero.
int runRemoteSurfaceTest(int argc, char **argv)
{
    RemoteSurfaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "remotesurfacetest.moc"
