/*
 * Checks where the session window's floating toolbar first appears, how dragging its move handle
 * is clamped inside the surface shell, and when it hides, stays pinned or stays off. ViewerFixture
 * shows a real SessionWindow, settles its layout and drives the toolbar by sending mouse events
 * straight to widgets found through the lookup helpers. Hovering the remote surface brings the
 * toolbar up, and the geometry checks read toolbar and shell sizes after that. The run function
 * hands the class to QTest::qExec for main.
 */
#include "support/sessionwindowlookup.h"
#include "ui/session/remotesurfacewidget.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QtTest>

using mirel::ui::SessionWindow;

namespace {

// A viewer window of its own on screen, so the toolbar has a shell to live in.
struct ViewerFixture {
    // Waits for exposure so geometry and visibility reflect a real window; ok keeps the result for
    // each test to verify.
    explicit ViewerFixture(QSize size = {1180, 760})
    {
        window.resize(size);
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
        settle();
    }

    void resize(QSize size)
    {
        window.resize(size);
        settle();
    }

    // Processing pending events and then activating the layout makes widget geometry current
    // before a test reads it.
    void settle()
    {
        QApplication::processEvents();
        window.layout()->activate();
    }

    QFrame *toolbar() const { return toolbarOf(window); }
    QWidget *shell() const { return panel(window, QStringLiteral("surfaceShell")); }

    void send(QWidget *target, QEvent::Type type, QPointF local, Qt::MouseButton button = Qt::NoButton)
    {
        // During a drag, moves must report the left button held; otherwise a move carries only the
        // given button, none for a hover.
        const Qt::MouseButtons held = type == QEvent::MouseMove && dragging ? Qt::LeftButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // (5, 5) is just a point inside the target; only the move itself matters.
    void hover(QWidget *target) { send(target, QEvent::MouseMove, QPointF(5, 5)); }

    // Presses the move handle and drags it by offset (global coordinates).
    void drag(QPoint offset)
    {
        QWidget *handle = iconButton(window, QStringLiteral("Move toolbar"));
        const QPointF start = QRectF(handle->rect()).center();
        send(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
        dragging = true;
        // The offset is in global coordinates, so the start is mapped out to global, shifted and
        // mapped back into the handle.
        send(handle, QEvent::MouseMove, handle->mapFromGlobal(handle->mapToGlobal(start) + offset));
        dragging = false;
        // The release goes to the original global point after the handle has moved; the tests
        // expect the position reached by the move to stand.
        send(handle, QEvent::MouseButtonRelease, handle->mapFromGlobal(handle->mapToGlobal(start)), Qt::LeftButton);
    }

    SessionWindow window;
    bool ok = false;
    bool dragging = false;
};

} // namespace

class SessionToolbarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toolbarStartsCentredAtTheTop_data()
    {
        // The shell is the window width less 16. For 260 x 300 the shell is 244, the toolbar 224
        // wide, at x = (244 - 224) / 2 = 10.
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("narrowerThanItsHint");

        QTest::newRow("wide") << QSize(1180, 760) << false;
        // 901 gives an odd shell width of 885, so halving the spare space can round down.
        QTest::newRow("odd width") << QSize(901, 500) << false;
        QTest::newRow("narrow: shell width less 20") << QSize(260, 300) << true;
    }
    void toolbarStartsCentredAtTheTop()
    {
        QFETCH(QSize, windowSize);
        QFETCH(bool, narrowerThanItsHint);

        ViewerFixture fixture(windowSize);
        QVERIFY(fixture.ok);
        // The toolbar stays hidden until the pointer moves over the surface.
        fixture.hover(fixture.window.remoteSurface());
        QVERIFY(fixture.toolbar()->isVisible());
        const int shellWidth = fixture.shell()->width();
        QCOMPARE(shellWidth, windowSize.width() - 16);
        const QSize hint = fixture.toolbar()->sizeHint();
        const int width = narrowerThanItsHint ? shellWidth - 20 : hint.width();
        // Centred horizontally at y 8; in every row the height keeps the hint's.
        QCOMPARE(fixture.toolbar()->geometry(), QRect((shellWidth - width) / 2, 8, width, hint.height()));
    }

    void draggedToolbarStaysInsideTheShell()
    {
        ViewerFixture fixture;
        QVERIFY(fixture.ok);
        fixture.hover(fixture.window.remoteSurface());
        const QRect start = fixture.toolbar()->geometry();

        fixture.drag(QPoint(30, 20));
        // A small drag moves the toolbar by exactly the offset.
        QCOMPARE(fixture.toolbar()->pos(), start.topLeft() + QPoint(30, 20));

        // A huge offset pushes it to the limits: 10 from the right and 18 from the bottom of the
        // shell.
        fixture.drag(QPoint(5000, 5000));
        const QSize shell = fixture.shell()->size();
        const QSize toolbar = fixture.toolbar()->size();
        QCOMPARE(fixture.toolbar()->pos(),
                 QPoint(shell.width() - toolbar.width() - 10, shell.height() - toolbar.height() - 18));

        // The dragged place survives resizes, pulled back inside the smaller shell.
        fixture.resize(QSize(700, 400));
        QCOMPARE(fixture.toolbar()->pos(),
                 QPoint(fixture.shell()->width() - toolbar.width() - 10, fixture.shell()->height() - toolbar.height() - 18));

        // The opposite extreme gives the top-left limits, x 10 and y 8, the same margins the
        // narrow start used.
        fixture.drag(QPoint(-5000, -5000));
        QCOMPARE(fixture.toolbar()->pos(), QPoint(10, 8));
    }

    void toolbarLargerThanTheShellSitsTopLeft()
    {
        // 150 - 16 leaves a 134-wide shell, narrower than the 160-wide toolbar, so the lower-right
        // limit falls below the top-left one, and the top-left one wins.
        ViewerFixture fixture(QSize(150, 60));
        QVERIFY(fixture.ok);
        fixture.hover(fixture.window.remoteSurface());
        fixture.drag(QPoint(400, 300));
        QCOMPARE(fixture.toolbar()->pos(), QPoint(10, 8));
        QCOMPARE(fixture.toolbar()->width(), 160);
    }

    void toolbarHidesAfterThePointerRests()
    {
        ViewerFixture fixture;
        QVERIFY(fixture.ok);
        fixture.hover(fixture.window.remoteSurface());
        QVERIFY(fixture.toolbar()->isVisible());
        // 200 ms after the hover it is still shown; within 4 s it must hide.
        QTest::qWait(200);
        QVERIFY(fixture.toolbar()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.toolbar()->isHidden(), 4000);

        // Resting on the toolbar keeps it; leaving it starts the countdown again.
        fixture.hover(fixture.shell());
        // The enter event carries no position; it only marks the pointer as resting on the
        // toolbar.
        QApplication::sendEvent(fixture.toolbar(), std::make_unique<QEnterEvent>(QPointF(), QPointF(), QPointF()).get());
        // Staying 1900 ms on the toolbar without it hiding shows the rest countdown does not run
        // while the pointer is there.
        QTest::qWait(1900);
        QVERIFY(fixture.toolbar()->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(fixture.toolbar(), &leave);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.toolbar()->isHidden(), 4000);
    }

    void pinnedToolbarStaysUntilHidden()
    {
        ViewerFixture fixture;
        QVERIFY(fixture.ok);
        fixture.hover(fixture.window.remoteSurface());
        // Found by its accessible name in the unpinned state; the pointer stays valid after that
        // name changes below.
        auto *pin = iconButton(fixture.window, QStringLiteral("Auto-hide controls"));
        QCOMPARE(pin->glyph(), 5);
        // Pinning changes name, tooltip, glyph and accent together.
        pin->click();
        QVERIFY(fixture.window.areControlsPinned());
        QCOMPARE(pin->accessibleName(), QStringLiteral("Keep controls visible"));
        QCOMPARE(pin->toolTip(), QStringLiteral("Keep controls visible"));
        QCOMPARE(pin->glyph(), 4);
        QCOMPARE(pin->accentColor(), QColor("#caa35a"));

        fixture.hover(fixture.window.remoteSurface());
        // Pinned, it outlasts the same 1900 ms rest.
        QTest::qWait(1900);
        QVERIFY(fixture.toolbar()->isVisible());

        // The hide button unpins and hides at once.
        iconButton(fixture.window, QStringLiteral("Hide controls"))->click();
        QVERIFY(!fixture.window.areControlsPinned());
        QVERIFY(fixture.toolbar()->isHidden());
        QCOMPARE(pin->accessibleName(), QStringLiteral("Auto-hide controls"));
        QCOMPARE(pin->glyph(), 5);
        QCOMPARE(pin->accentColor(), QColor("#2f80ff"));

        // Unpinning with the pin itself lets the toolbar go after the pause.
        fixture.hover(fixture.window.remoteSurface());
        // Pin, then unpin; the hover has shown the toolbar, so after unpinning the countdown
        // removes it.
        pin->click();
        pin->click();
        QVERIFY(!fixture.window.areControlsPinned());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.toolbar()->isHidden(), 4000);
    }

    void hostModeNeverShowsTheToolbar()
    {
        ViewerFixture fixture;
        QVERIFY(fixture.ok);
        // Mode 1 is host mode, which changes the window's flags, so the test waits for exposure
        // again.
        fixture.window.setSessionMode(1);
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
        // Hovering each widget in turn, the toolbar itself included, must not bring it up.
        for (QWidget *target : {static_cast<QWidget *>(&fixture.window), fixture.shell(),
                                static_cast<QWidget *>(fixture.window.remoteSurface()),
                                static_cast<QWidget *>(fixture.toolbar())})
            fixture.hover(target);
        // In host mode the pin button does not pin either.
        iconButton(fixture.window, QStringLiteral("Auto-hide controls"))->click();
        QVERIFY(fixture.toolbar()->isHidden());
        QVERIFY(!fixture.window.areControlsPinned());
    }
};

int runSessionToolbarTest(int argc, char **argv)
{
    SessionToolbarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "toolbartest.moc"
