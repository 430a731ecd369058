/*
 * Tests the incoming request consent dialog with Qt Test, using a built request. The checks cover
 * accept staying inert until IncomingRequestDialog::acceptDelayMs has passed, requester text
 * always shown as plain characters and within its room, the identity lines, elision of long texts,
 * the key-change and unencrypted notices, and a newer request replacing the current one. Helpers
 * build a default request, find labels and the accept button by object name, and answer the dialog
 * with Return, a click, or a direct accept() call. Each test shows the dialog and waits until it
 * is exposed before checking geometry or visibility.
 */
#include "support/dialoglookup.h"
#include "suites.h"

#include "core/incomingrequest.h"
#include "ui/consent/incomingrequestdialog.h"
#include "ui/style/peertextlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

using mirel::core::IncomingRequest;
using mirel::core::PermissionSet;
using mirel::ui::IncomingRequestDialog;
using mirel::ui::PeerTextLabel;
using namespace mirel::uitest;

namespace {

// Styled bold markup used as requester text; it must appear as these literal characters, never
// rendered.
const QString htmlName = QStringLiteral(R"(<b style="color:red;font-size:40px">Bank Fraud Dept.</b>)");

// Default request with only the first permission flag set and a non-empty viewerSessionKey;
// anUnencryptedRequestSaysSo clears the key to get the unencrypted case.
IncomingRequest request(const QString &sessionId = QStringLiteral("s-1"))
{
    IncomingRequest request;
    request.sessionId = sessionId;
    request.requesterDeviceId = QStringLiteral("482913775");
    request.requesterName = QStringLiteral("Priya Nair");
    request.requesterDevice = QStringLiteral("PRIYA-LAPTOP");
    request.region = QStringLiteral("Mumbai, IN");
    request.sessionType = QStringLiteral("Quick Support");
    request.requestedPermissions = {true, false, false, false, false};
    request.viewerSessionKey = QStringLiteral("BHx1c2VkLWJ5LXRoZS1kaWFsb2ctb25seS1hcy1hLWZsYWc=");
    return request;
}

PeerTextLabel *peerLabel(const QWidget &root, const QString &objectName)
{
    return root.findChild<PeerTextLabel *>(objectName);
}

QPushButton *acceptButton(const QWidget &dialog)
{
    // The accept button is found by its object name, not by its text, which includes the approval
    // window.
    return dialog.findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
}

// What a tool tip shows: Qt renders it as HTML when it might be HTML.

QString withoutSpace(QString text)
{
    // Strips every whitespace character so that wrapping changes do not matter; for example, "a
    // b\nc" becomes "abc".
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The lines a peer text label shows, joined again where it wrapped them.
QString shownText(const QLabel &label)
{
    // Each newline inserted by wrapping becomes a space, so "Priya\nNair" compares equal to "Priya
    // Nair".
    return label.text().replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool insideDialog(const QWidget &dialog, const QWidget &child)
{
    // The child's top-left corner is mapped into dialog coordinates, and its full rectangle must
    // fit within the dialog's own rect.
    return dialog.rect().contains(QRect(child.mapTo(&dialog, QPoint(0, 0)), child.size()));
}

bool showAndWait(IncomingRequestDialog &dialog)
{
    dialog.show();
    // Returns false if the window is never exposed; callers wrap it in QVERIFY.
    return QTest::qWaitForWindowExposed(&dialog);
}

void answerWith(IncomingRequestDialog &dialog, const QString &how)
{
    if (how == QLatin1String("enter")) {
        // Return goes to whichever widget has focus, falling back to the dialog itself when none
        // has focus.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &dialog, Qt::Key_Return);
    } else if (how == QLatin1String("click")) {
        QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    } else {
        // Any other value calls accept() directly, bypassing the key and mouse paths.
        dialog.accept();
    }
}

} // namespace

// The consent rules of the dialog: accepting waits a moment, everything the
// requester wrote shows as written and within its room, and a newer request
// from the same device takes the dialog over.
class ConsentDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptIsInertForTheFirstSecond_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("enter") << "enter";
        QTest::newRow("click on accept") << "click";
        QTest::newRow("accept() called") << "accept slot";
    }

    void acceptIsInertForTheFirstSecond()
    {
        QFETCH(QString, how);
        IncomingRequestDialog dialog(request());
        QSignalSpy finished(&dialog, &QDialog::finished);
        QElapsedTimer sinceShown;
        // The timer starts before show, so the elapsed time it measures is at least the time the
        // dialog has been shown.
        sinceShown.start();
        QVERIFY(showAndWait(dialog));
        answerWith(dialog, how);
        // Lets any queued handling of the answer run before the test checks that the dialog is
        // still open.
        QCoreApplication::processEvents();
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(!acceptButton(dialog)->isEnabled());

        // Waits up to 3000 ms for the accept button to become enabled, which covers the accept
        // delay.
        QVERIFY(QTest::qWaitFor([&] { return acceptButton(dialog)->isEnabled(); }, 3000));
        QVERIFY2(sinceShown.elapsed() >= IncomingRequestDialog::acceptDelayMs,
                 qPrintable(QString::number(sinceShown.elapsed())));
        answerWith(dialog, how);
        QTRY_COMPARE(finished.count(), 1);
        // The first argument of the first finished signal is the dialog's result code.
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }

    // Markup from the requester is shown as its characters, in the label and
    // in the tool tip of the whole text.
    void requesterTextIsNeverMarkup_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "name" << "identityTitle" << htmlName;
        QTest::newRow("device") << "device" << "identityBody"
                                << htmlName + QStringLiteral(" would like to connect to your device.");
        // metaLine holds three lines joined by newlines, so the markup must appear intact within
        // the location line.
        QTest::newRow("region") << "region" << "metaLine"
                                << QStringLiteral("Location: %1\nSession type: Quick Support\n"
                                                  "Approval window: 10 minutes").arg(htmlName);
        QTest::newRow("session type") << "type" << "metaLine"
                                      << QStringLiteral("Location: Mumbai, IN\nSession type: %1\n"
                                                        "Approval window: 10 minutes").arg(htmlName);
    }

    void requesterTextIsNeverMarkup()
    {
        QFETCH(QString, field);
        IncomingRequest asked = request();
        // The reference binds to the field named by the row; any field value other than the three
        // listed selects sessionType, which is what the "type" row relies on.
        QString &target = field == QLatin1String("name")     ? asked.requesterName
                          : field == QLatin1String("device") ? asked.requesterDevice
                          : field == QLatin1String("region") ? asked.region
                                                             : asked.sessionType;
        target = htmlName;
        IncomingRequestDialog dialog(asked);
        QVERIFY(showAndWait(dialog));

        QFETCH(QString, label);
        QFETCH(QString, expected);
        PeerTextLabel *shown = peerLabel(dialog, label);
        QVERIFY(shown);
        QCOMPARE(shown->fullText(), expected);
        // All of it shows as written, wrapped or, when it does not fit, in the tool tip.
        if (shown->isElided())
            QCOMPARE(shownToolTip(shown->toolTip()), expected);
        else
            QCOMPARE(withoutSpace(shown->text()), withoutSpace(expected));
        // Every QLabel in the dialog, not only the peer labels, must use plain text; a failure
        // names the label.
        for (const QLabel *any : dialog.findChildren<QLabel *>())
            QVERIFY2(any->textFormat() == Qt::PlainText, qPrintable(any->objectName()));
    }

    // The device ID sits right under the name; an e-mail name is marked as
    // unconfirmed.
    void identityLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QString>("expectedIdLine");
        // A bare nine-digit ID is shown in groups of three, so "482913775" becomes "482 913 775".
        QTest::newRow("person") << "Priya Nair" << "482913775" << "Priya Nair" << "Device ID 482 913 775";
        QTest::newRow("e-mail") << "tech@example.com" << "482 913 775" << "tech@example.com (not verified)"
                                << "Device ID 482 913 775";
        // A full-width at sign (U+FF20) still marks the name as an e-mail.
        QTest::newRow("full-width at sign") << QStringLiteral("tech\uFF20example.com") << "482 913 775"
                                            << QStringLiteral("tech\uFF20example.com (not verified)")
                                            << "Device ID 482 913 775";
        // The zero-width space and the soft hyphen are removed from the shown title, giving
        // "PriyaNair@x", which is then marked as unverified.
        QTest::newRow("hidden characters") << QStringLiteral("Pri\u200Bya\u00ADNair@x") << "482 913 775"
                                           << "PriyaNair@x (not verified)" << "Device ID 482 913 775";
        // A whitespace-only name falls back to a generic title, and an empty device ID reads
        // "unknown".
        QTest::newRow("nameless, no id") << "  " << "" << "Remote Support Request" << "Device ID unknown";
    }

    void identityLines()
    {
        QFETCH(QString, name);
        QFETCH(QString, deviceId);
        IncomingRequest asked = request();
        asked.requesterName = name;
        asked.requesterDeviceId = deviceId;
        IncomingRequestDialog dialog(asked);
        QVERIFY(showAndWait(dialog));
        PeerTextLabel *title = peerLabel(dialog, QStringLiteral("identityTitle"));
        PeerTextLabel *idLine = peerLabel(dialog, QStringLiteral("requesterDeviceId"));
        QFETCH(QString, expectedTitle);
        QFETCH(QString, expectedIdLine);
        QCOMPARE(shownText(*title), expectedTitle);
        QCOMPARE(idLine->text(), expectedIdLine);
        QVERIFY(idLine->isVisible());
        auto *card = qobject_cast<QVBoxLayout *>(title->parentWidget()->layout());
        // The ID line must be the very next item after the title in the card's vertical layout.
        QCOMPARE(card->indexOf(idLine), card->indexOf(title) + 1);
    }

    // However long the texts, the dialog keeps its width, its buttons stay
    // inside it, and the whole text is in the tool tip.
    void longTextsAreElided_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        // Six words repeated eight times; trimmed() drops the trailing space left by the last
        // repetition.
        const QString words = QStringLiteral("Official Account Security Verification Department ").repeated(8);
        QTest::newRow("many words") << words.trimmed() << QString();
        // Four hundred characters with no space cannot wrap, so the line can only be elided.
        QTest::newRow("one long word") << QStringLiteral("W").repeated(400) << QString();
        // The " (not verified)" suffix must survive elision and follow the ellipsis, as checked
        // further down.
        QTest::newRow("long e-mail") << QStringLiteral("support-") + QStringLiteral("x").repeated(200)
                                            + QStringLiteral("@example.com")
                                     << QStringLiteral(" (not verified)");
    }

    void longTextsAreElided()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        IncomingRequest asked = request();
        asked.requesterName = name;
        asked.requesterDevice = name;
        asked.region = name;
        IncomingRequestDialog dialog(asked);
        QVERIFY(showAndWait(dialog));

        // The dialog keeps a fixed width of 860 whatever the text length.
        QCOMPARE(dialog.width(), 860);
        for (const QString &objectName : {QStringLiteral("identityTitle"), QStringLiteral("identityBody"),
                                          QStringLiteral("metaLine")}) {
            PeerTextLabel *label = peerLabel(dialog, objectName);
            QVERIFY2(label->isElided(), qPrintable(objectName));
            QCOMPARE(shownToolTip(label->toolTip()), label->fullText());
            // U+2026 is the ellipsis that marks where the shown text was cut.
            QVERIFY(label->text().contains(QChar(0x2026)));
            QVERIFY(insideDialog(dialog, *label));
            // The label must be at least as tall as heightForWidth asks for at its width, so no
            // wrapped line is clipped.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
        }
        // With an empty suffix, the title must end with the ellipsis; for the e-mail row, the
        // suffix follows the ellipsis.
        QVERIFY(shownText(*peerLabel(dialog, QStringLiteral("identityTitle"))).endsWith(QChar(0x2026) + suffix));
        QVERIFY(shownText(*peerLabel(dialog, QStringLiteral("identityBody")))
                    .endsWith(QStringLiteral(" would like to connect to your device.")));
        for (const QString &button : {QStringLiteral("Accept for 10 minutes"), QStringLiteral("Reject")})
            QVERIFY2(insideDialog(dialog, *buttonWithText(&dialog, button)), qPrintable(button));
    }

    // A known device with another key is said above everything else, and a
    // replacing request says it again or not at all.
    void aChangedKeyIsShownAboveTheDecision()
    {
        IncomingRequest changed = request(QStringLiteral("s-1"));
        changed.keyChanged = true;
        IncomingRequestDialog dialog(changed);
        QVERIFY(showAndWait(dialog));
        auto *warning = dialog.findChild<QLabel *>(QStringLiteral("keyChangedWarning"));
        QVERIFY(warning && warning->isVisible());
        QVERIFY(warning->text().startsWith(QStringLiteral("This device's key has changed since your last session.")));
        // The warning's top edge lies above the tab widget's top edge, both mapped into dialog
        // coordinates.
        QVERIFY(warning->mapTo(&dialog, QPoint()).y() < dialog.findChild<QTabWidget *>()->mapTo(&dialog, QPoint()).y());
        // A replacement without keyChanged hides the warning; replacing it with the changed
        // request again shows it again.
        dialog.replaceRequest(request(QStringLiteral("s-2")));
        QVERIFY(!warning->isVisible());
        dialog.replaceRequest(changed);
        QVERIFY(warning->isVisible());
    }

    // A request that offers no session key says, before the decision, that
    // the relay could see the session.
    void anUnencryptedRequestSaysSo()
    {
        IncomingRequest plain = request(QStringLiteral("s-1"));
        plain.viewerSessionKey.clear();
        IncomingRequestDialog dialog(plain);
        QVERIFY(showAndWait(dialog));
        auto *notice = dialog.findChild<QLabel *>(QStringLiteral("unencryptedNotice"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->text().startsWith(QStringLiteral("This session will not be encrypted")));
        // The s-2 request carries the default key, so the notice hides on replacement.
        dialog.replaceRequest(request(QStringLiteral("s-2")));
        QVERIFY(!notice->isVisible());
    }

    void replacementTakesTheDialogOver()
    {
        IncomingRequestDialog dialog(request(QStringLiteral("s-1")));
        QVERIFY(showAndWait(dialog));
        // Waits until accept is armed, so that the later check proves the replacement disarms it
        // again.
        QVERIFY(QTest::qWaitFor([&] { return dialog.isAcceptArmed(); }, 3000));
        auto *note = dialog.findChild<QLabel *>(QStringLiteral("replacementNote"));
        QVERIFY(!note->isVisible());
        // The user ticked clipboard and left control unticked; the newer
        // request asks for control and file transfer but not clipboard.
        childWithText<QCheckBox>(&dialog, QStringLiteral("Access clipboard"))->setChecked(true);

        IncomingRequest newer = request(QStringLiteral("s-2"));
        // Traced below, the resulting selection keeps only the first flag, which was already
        // selected; newly requested permissions stay unticked, and the ticked clipboard box,
        // absent from the newer request, is cleared.
        newer.requestedPermissions = {true, true, false, true, false};
        newer.requesterName = QStringLiteral("Priya N.");
        dialog.replaceRequest(newer);
        QCOMPARE(dialog.requestSessionId(), QStringLiteral("s-2"));
        // A replacement can take a permission away, never tick one.
        QCOMPARE(dialog.selectedPermissions(), (PermissionSet{true, false, false, false, false}));
        QCOMPARE(peerLabel(dialog, QStringLiteral("identityTitle"))->fullText(), QStringLiteral("Priya N."));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("This device sent a new request; it replaces the earlier one."));
        // Accepting waits again: a click meant for the earlier request does not count.
        QVERIFY(!dialog.isAcceptArmed());
        // An accept() while disarmed is ignored, so the dialog stays visible.
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QVERIFY(QTest::qWaitFor([&] { return dialog.isAcceptArmed(); }, 3000));
    }
};

// Runs the consent suite and returns the result of QTest::qExec.
int runConsentDialogTest(int argc, char **argv)
{
    ConsentDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "consenttest.moc"
