#include "fixture.h"
#include "requests.h"
#include "support/sessionwindowlookup.h"

#include "ui/consent/incomingrequestdialog.h"
#include "ui/session/sessionwindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

using mirel::core::PermissionSet;
using mirel::ui::IncomingRequestDialog;
using mirel::ui::SessionWindow;
using namespace mirel::shelltest;
using mirel::uitest::shownToolTip;

namespace {

const QString acceptPath = QStringLiteral("/api/sessions/accept");
const QString rejectPath = QStringLiteral("/api/sessions/reject");
const QString withdrawnNotice = QStringLiteral("The request was withdrawn.");

QWidget *visibleChild(const QWidget &root, const QString &objectName)
{
    auto *child = root.findChild<QWidget *>(objectName);
    return child && child->isVisible() ? child : nullptr;
}

// What a tool tip shows: Qt renders it as HTML when it might be HTML.

// "Time left 1:05" → 65.
int secondsShown(const QLabel &timeLeft)
{
    const QStringList parts = timeLeft.text().section(QLatin1Char(' '), -1).split(QLatin1Char(':'));
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

} // namespace

// The consent dialog as the main window runs it against the controller: the
// answer names the request shown, a newer request from the same device takes
// the dialog over, a withdrawn one closes it unanswered; and the host window
// shows the approval's time and extends it.
class MainWindowConsentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void furtherRequestFromTheSameDeviceTakesTheDialogOver()
    {
        ShellFixture fixture;
        IncomingRequestDialog *dialog = receiveRequest(fixture, requestPayload(QStringLiteral("s-42")));
        QVERIFY(dialog);
        const PermissionSet newer{true, true, true, false, false};
        fixture.server.sendSignaling(QStringLiteral("incoming_request"), requestPayload(QStringLiteral("s-43"), newer));
        QTRY_COMPARE(dialog->requestSessionId(), QStringLiteral("s-43"));
        QCOMPARE(fixture.window->findChildren<IncomingRequestDialog *>().size(), 1);
        // It may ask for more; the boxes only keep what was ticked before.
        const PermissionSet kept{true, true, false, false, false};
        QCOMPARE(dialog->selectedPermissions(), kept);
        QVERIFY(visibleChild(*dialog, QStringLiteral("replacementNote")));

        QVERIFY(clickAccept(*dialog));
        QTRY_COMPARE(fixture.server.requestsTo(acceptPath).size(), 1);
        const QJsonObject body = fixture.server.requestsTo(acceptPath).first().json();
        QCOMPARE(body.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-43"));
        QCOMPARE(body.value(QStringLiteral("permissions")).toObject(), mirel::core::permissionsToJson(kept));
    }

    // The server ends a request the viewer withdrew; an end for another
    // request leaves the dialog alone.
    void withdrawnRequestClosesTheDialogUnanswered()
    {
        ShellFixture fixture;
        IncomingRequestDialog *dialog = receiveRequest(fixture);
        QVERIFY(dialog);
        QPointer<IncomingRequestDialog> watched(dialog);
        fixture.server.sendSignaling(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), QStringLiteral("s-41")}});
        QTest::qWait(200);
        QVERIFY(watched && watched->isVisible());
        QVERIFY(shownToast(fixture.home()).isEmpty());

        fixture.server.sendSignaling(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), QStringLiteral("s-42")}});
        QTRY_VERIFY(!watched);
        QCOMPARE(shownToast(fixture.home()), withdrawnNotice);
        QCOMPARE(fixture.auditEvents(QStringLiteral("incoming_request_withdrawn")).size(), 1);
        QTest::qWait(100);
        QCOMPARE(fixture.server.requestsTo(acceptPath).size(), 0);
        QCOMPARE(fixture.server.requestsTo(rejectPath).size(), 0);
        QVERIFY(fixture.auditEvents(QStringLiteral("incoming_request_rejected")).isEmpty());
    }

    // Names and reasons from the peer or the server reach status lines, the
    // toast and the host window: all of them show the text as written.
    void peerAndServerTextIsNeverMarkup()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        const QString html = QStringLiteral(R"(<b style="color:red">Bank Fraud Dept.</b>)");
        mirel::core::SessionController &controller = *fixture.controller;
        Q_EMIT controller.hostSessionActivated(html);
        Q_EMIT controller.stateChanged(mirel::core::SessionState::Connected, html);
        Q_EMIT controller.authOperationFinished(false, html);
        QVERIFY(fixture.window->hostWindow());

        int shown = 0;
        for (const QWidget *root : {static_cast<QWidget *>(fixture.window.get()),
                                    static_cast<QWidget *>(fixture.window->hostWindow())}) {
            for (const QLabel *label : root->findChildren<QLabel *>()) {
                if (!label->text().contains(QStringLiteral("Bank Fraud")))
                    continue;
                ++shown;
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
                QVERIFY2(label->text().contains(html), qPrintable(label->text()));
            }
            for (const QWidget *widget : root->findChildren<QWidget *>()) {
                if (widget->toolTip().contains(QStringLiteral("Bank Fraud")))
                    QVERIFY2(shownToolTip(widget->toolTip()).contains(html), qPrintable(widget->toolTip()));
            }
        }
        // The section and connect pills, the toast, the host's name and status.
        QVERIFY2(shown >= 5, qPrintable(QString::number(shown)));
    }

    // Minutes of 1.5 s: the ten approved run out within the test. The
    // extension is clicked the moment the host window offers it, so the
    // short last minute is enough.
    void hostWindowCountsDownAndExtends()
    {
        ShellFixture fixture;
        fixture.controller->setApprovalMinuteMs(1500);
        IncomingRequestDialog *dialog = receiveRequest(fixture);
        QVERIFY(dialog);
        QVERIFY(clickAccept(*dialog));
        QTRY_VERIFY(fixture.window->hostWindow() && fixture.window->hostWindow()->isVisible());
        SessionWindow *host = fixture.window->hostWindow();
        auto *timeLeft = host->findChild<QLabel *>(QStringLiteral("approvalTime"));
        auto *extend = host->findChild<QPushButton *>(QStringLiteral("extendApprovalButton"));
        QTRY_VERIFY(timeLeft->isVisible());
        QVERIFY2(secondsShown(*timeLeft) > 1 && secondsShown(*timeLeft) <= 15, qPrintable(timeLeft->text()));
        QVERIFY(!extend->isVisible());

        // Connected after the main window: its handler has shown the button by then.
        bool clicked = false;
        QObject::connect(fixture.controller.get(), &mirel::core::SessionController::approvalTimeChanged, extend,
                         [&](int, bool offered) {
                             if (offered && !clicked && extend->isVisible()) {
                                 clicked = true;
                                 QCOMPARE(extend->text(), QStringLiteral("Extend for 10 minutes"));
                                 QTest::mouseClick(extend, Qt::LeftButton);
                             }
                         });
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 20000);
        QTRY_COMPARE(fixture.auditEvents(QStringLiteral("approval_extended")).size(), 1);
        QTRY_VERIFY(!extend->isVisible());
        // At most a minute was left; ten more came.
        QVERIFY2(secondsShown(*timeLeft) >= 15, qPrintable(timeLeft->text()));
        QVERIFY(host->isVisible());
        fixture.controller->disconnectSession();
    }
};

int runMainWindowConsentTest(int argc, char **argv)
{
    MainWindowConsentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "consenttest.moc"
