#include "fixture.h"
#include "support/shelllookup.h"
#include "xtestwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest>

using namespace mirel;
using namespace mirel::hosttest;

// The consent dialog on the host's display against a real viewer.
class HostConsentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // It shows up without taking the keyboard from the program the user is
    // typing in, and closes unanswered when the viewer withdraws.
    void withdrawnRequestClosesTheDialogUnanswered()
    {
        HostAndViewer clients;
        QVERIFY2(clients.ready(), qPrintable(clients.error));
        testsupport::XTestWindow typingHere(QByteArray(), QRect(900, 620, 300, 100));
        QVERIFY(typingHere.isReady());
        QTRY_VERIFY(!QApplication::activeWindow());

        QPointer<ui::IncomingRequestDialog> dialog = clients.viewerAsks();
        QVERIFY(dialog);
        QTest::qWait(300);
        QVERIFY(!dialog->isActiveWindow());
        QVERIFY(!QApplication::activeWindow());

        clients.viewerController().disconnectSession();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(shelltest::shownToast(*clients.window->home()), QStringLiteral("The request was withdrawn."));
        QCOMPARE(clients.host->auditEvents(QStringLiteral("incoming_request_withdrawn")).size(), 1);
        QVERIFY(clients.host->auditEvents(QStringLiteral("incoming_request_rejected")).isEmpty());
        QVERIFY(clients.host->auditEvents(QStringLiteral("session_started")).isEmpty());
    }

    // Once accepted, the host's session window and the viewer's session tab
    // show the same code, each with the other side's key fingerprint, for
    // the two users to compare.
    void bothSidesShowTheSameSessionCode()
    {
        HostAndViewer clients;
        QVERIFY2(clients.ready(), qPrintable(clients.error));
        ui::MainWindow viewerWindow(clients.viewerController());
        viewerWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewerWindow));
        QVERIFY(clients.approveAsAsked());

        const QString code = clients.viewerController().sessionCode();
        QCOMPARE(code.size(), 6);
        QCOMPARE(clients.hostController().sessionCode(), code);
        const QString shownCode = QStringLiteral("Session code: %1 %2").arg(code.left(3), code.mid(3));
        const struct {
            QWidget *window;
            const char *label;
            QString peerFingerprint;
        } sides[] = {
            {clients.window->hostWindow(), "sessionSecurity", clients.hostController().peerKeyFingerprint()},
            {&viewerWindow, "viewerSecurity", clients.viewerController().peerKeyFingerprint()},
        };
        QVERIFY(sides[0].peerFingerprint != sides[1].peerFingerprint);
        for (const auto &side : sides) {
            QVERIFY(!side.peerFingerprint.isEmpty());
            QLabel *label = nullptr;
            QTRY_VERIFY((label = side.window->findChild<QLabel *>(QLatin1String(side.label))) && label->isVisible());
            QVERIFY2(label->text().contains(shownCode), qPrintable(label->text()));
            QVERIFY2(label->text().contains(side.peerFingerprint), qPrintable(label->text()));
        }
    }
};

int runHostConsentTest(int argc, char **argv)
{
    HostConsentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "consenttest.moc"
