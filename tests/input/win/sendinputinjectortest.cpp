// The injector against a real desktop: what it sends reaches a window.
#include "input/win/sendinputinjector.h"
#include "recordingwindow.h"

#include <QtTest>

using namespace mirel::input;

namespace {

// Normalises the rectangle's centre against the virtual screen size, adding half a pixel so
// scaling back lands on that same pixel. For example, left 200 and right 520 give centre 360, so x
// = 360.5 / width.
InputEvent pointerAt(InputEventType type, const RECT &rect)
{
    // The middle of the rectangle, as a viewer would send it.
    const double width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const double height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    InputEvent event;
    event.type = type;
    event.x = ((rect.left + rect.right) / 2 + 0.5) / width;
    event.y = ((rect.top + rect.bottom) / 2 + 0.5) / height;
    return event;
}

InputEvent key(qint32 virtualKey, qint32 scanCode, bool pressed, bool extended = false)
{
    InputEvent event;
    event.type = InputEventType::Key;
    event.keyCode = virtualKey;
    event.scanCode = scanCode;
    event.extendedKey = extended;
    event.pressed = pressed;
    return event;
}

} // namespace

class SendInputInjectorTest : public QObject {
    Q_OBJECT
private:
    // Both are rebuilt by init for every test, so no held input or recorded message carries over.
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<SendInputInjector> injector;

    bool click(MouseButton button, bool pressed)
    {
        InputEvent event = pointerAt(InputEventType::MouseButton, window->screenRect());
        event.button = button;
        event.pressed = pressed;
        return injector->inject(event);
    }

private Q_SLOTS:
    // Each test gets a new 320 x 200 window at (200, 150) and an injector with control already
    // allowed; a missing input desktop fails the test here.
    void init()
    {
        window = std::make_unique<RecordingWindow>(200, 150, 320, 200);
        injector = std::make_unique<SendInputInjector>();
        injector->setControlAllowed(true);
        QVERIFY(injector->isInputDesktopAvailable());
    }

    void cleanup()
    {
        injector.reset();
        window.reset();
    }

    void nothingPassesWithoutControl()
    {
        injector->setControlAllowed(false);
        QVERIFY(!injector->inject(key('A', 0x1E, true)));
        QCOMPARE(injector->lastError(), QStringLiteral("Remote control is not permitted for this session."));
        // The wait is expected to run out: 300 ms pass with no key-down reaching the window.
        QVERIFY(!window->waitFor([this] { return !window->messages(WM_KEYDOWN).empty(); }, 300));
    }

    void thePointerGoesWhereTheViewerPointed()
    {
        const RECT rect = window->screenRect();
        QVERIFY(injector->inject(pointerAt(InputEventType::MouseMove, rect)));
        POINT cursor{};
        QVERIFY(window->waitFor([&] {
            GetCursorPos(&cursor);
            // One pixel of slack absorbs rounding between normalised and pixel coordinates.
            return qAbs(cursor.x - (rect.left + rect.right) / 2) <= 1 && qAbs(cursor.y - (rect.top + rect.bottom) / 2) <= 1;
        }));
    }

    void clicksAndWheelLandInTheWindow()
    {
        QVERIFY(click(MouseButton::Left, true));
        QVERIFY(click(MouseButton::Left, false));
        QVERIFY(window->waitFor([this] { return !window->messages(WM_LBUTTONUP).empty(); }));
        // Exactly one button-down arrives for the one press.
        QCOMPARE(window->messages(WM_LBUTTONDOWN).size(), size_t(1));

        InputEvent wheel = pointerAt(InputEventType::MouseWheel, window->screenRect());
        wheel.wheelDelta = 120;
        QVERIFY(injector->inject(wheel));
        QVERIFY(window->waitFor([this] { return !window->messages(WM_MOUSEWHEEL).empty(); }));
        // A delta of 120 must reach the window unchanged.
        QCOMPARE(GET_WHEEL_DELTA_WPARAM(window->messages(WM_MOUSEWHEEL).front().wParam), 120);
    }

    void scanCodesTypeAndExtendedKeysStayExtended()
    {
        // Keys are sent by scan code with no Shift held, so the window's WM_CHAR messages must
        // spell lowercase "hi".
        for (const auto &[virtualKey, scanCode] : {std::pair{'H', 0x23}, std::pair{'I', 0x17}}) {
            QVERIFY(injector->inject(key(virtualKey, scanCode, true)));
            QVERIFY(injector->inject(key(virtualKey, scanCode, false)));
        }
        QVERIFY(window->waitFor([this] { return window->typedText() == QStringLiteral("hi"); }));

        window->clear();
        QVERIFY(injector->inject(key(VK_LEFT, 0x4B, true, true)));
        QVERIFY(injector->inject(key(VK_LEFT, 0x4B, false, true)));
        QVERIFY(window->waitFor([this] { return !window->messages(WM_KEYUP).empty(); }));
        const auto downs = window->messages(WM_KEYDOWN);
        QCOMPARE(downs.size(), size_t(1));
        QCOMPARE(downs.front().wParam, WPARAM(VK_LEFT));
        // Bit 24 of lParam is set only if the extended flag survived injection.
        QVERIFY(downs.front().lParam & (1 << 24)); // the extended-key bit
    }

    void whatIsHeldIsLetGoWhenControlEnds()
    {
        // Left Shift and the left button are held, and no release is sent before releaseAll.
        QVERIFY(injector->inject(key(VK_LSHIFT, 0x2A, true)));
        QVERIFY(click(MouseButton::Left, true));
        QVERIFY(window->waitFor([this] {
            return !window->messages(WM_LBUTTONDOWN).empty() && !window->messages(WM_KEYDOWN).empty();
        }));
        QVERIFY(window->messages(WM_KEYUP).empty());

        injector->releaseAll();
        QVERIFY(window->waitFor([this] {
            return !window->messages(WM_LBUTTONUP).empty() && !window->messages(WM_KEYUP).empty();
        }));
        // The release is for the same virtual key as the press.
        QCOMPARE(window->messages(WM_KEYUP).front().wParam, window->messages(WM_KEYDOWN).front().wParam);
        // Nothing is held any more, so nothing is released twice.
        window->clear();
        // After the first releaseAll nothing is recorded as held, so this call must send no key-up
        // within 300 ms.
        injector->releaseAll();
        QVERIFY(!window->waitFor([this] { return !window->messages(WM_KEYUP).empty(); }, 300));
    }
};

QTEST_MAIN(SendInputInjectorTest)

#include "sendinputinjectortest.moc"
