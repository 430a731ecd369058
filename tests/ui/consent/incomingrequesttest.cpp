/*
 * Qt Test suite for IncomingRequestDialog. It checks the window's flags and size, the requester
 * texts with their trimming and fallbacks, how the five permission boxes map to a PermissionSet,
 * the file transfer notice, default-button and focus rules, what exec() returns for each way of
 * answering, and colours read back from a grabbed image. Requests are built through requestWith
 * with fixed texts and a chosen PermissionSet. Modal runs go through runAndAnswer, which acts from
 * a zero-delay timer inside exec()'s event loop. The suite is started by
 * runIncomingRequestDialogTest, which main calls under one shared QApplication.
 */
#include "suites.h"
#include "support/dialoglookup.h"

#include "core/incomingrequest.h"
#include "ui/consent/incomingrequestdialog.h"
#include "ui/style/peertextlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

using mirel::core::IncomingRequest;
using mirel::core::PermissionSet;
using mirel::ui::IncomingRequestDialog;
using mirel::ui::PeerTextLabel;
using namespace mirel::uitest;

namespace {

// Arguments follow the aggregate's member order, which is also the order of permissionBoxTexts and
// of the indexes passed to has().
PermissionSet permissions(bool view, bool control, bool clipboard, bool files, bool audio)
{
    return {view, control, clipboard, files, audio};
}

// Unless a test overrides them, every request gets sessionId "s-1", the same fixed texts and a
// 10-minute window.
IncomingRequest requestWith(const PermissionSet &asked, qint32 minutes = 10)
{
    IncomingRequest request;
    request.sessionId = QStringLiteral("s-1");
    request.requesterName = QStringLiteral("Priya Nair");
    request.requesterDevice = QStringLiteral("PRIYA-LAPTOP");
    request.region = QStringLiteral("Mumbai, IN");
    request.sessionType = QStringLiteral("Quick Support");
    request.requestedPermissions = asked;
    request.approvalMinutes = minutes;
    request.viewerSessionKey = QStringLiteral("BHx1c2VkLWJ5LXRoZS1kaWFsb2ctb25seS1hcy1hLWZsYWc=");
    return request;
}

// What the label holds; a peer text label may show less of it in its room.
QString labelText(const QWidget *root, const char *objectName)
{
    // qobject_cast returns null for a plain QLabel or a missing one, so the check falls through to
    // the ordinary text.
    const auto *label = root->findChild<QLabel *>(QString::fromLatin1(objectName));
    if (const auto *peerText = qobject_cast<const PeerTextLabel *>(label))
        return peerText->fullText();
    // A missing label yields "<missing>", so a comparison fails with readable output instead of
    // dereferencing null.
    return label ? label->text() : QStringLiteral("<missing>");
}

QPushButton *acceptButton(const IncomingRequestDialog &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
}

// Runs the dialog modally, lets `answer` act on it once it is up and accepting
// works, and returns exec()'s result.
int runAndAnswer(IncomingRequestDialog &dialog, const std::function<void()> &answer)
{
    // The zero-delay timer fires inside exec()'s event loop, after the dialog is shown. The answer
    // is skipped if the window is not exposed within 2000 ms or accepting is not armed within 3000
    // ms. In either case done(-1) makes exec() return -1, which matches neither Accepted nor
    // Rejected.
    QTimer::singleShot(0, &dialog, [&dialog, answer] {
        if (QTest::qWaitForWindowExposed(&dialog, 2000)
            && QTest::qWaitFor([&dialog] { return dialog.isAcceptArmed(); }, 3000))
            answer();
        if (dialog.isVisible())
            dialog.done(-1); // the answer did not close it: fail, but do not hang
    });
    // The timer's context object is the dialog, so the queued lambda is dropped if the dialog is
    // gone before it fires.
    return dialog.exec();
}

// Index i names the box that answers for has(i) in a PermissionSet;
// boxesStartAsRequestedAndStayEnabled relies on this pairing.
const char *const permissionBoxTexts[] = {"View my screen", "Control mouse and keyboard",
                                          "Access clipboard", "Transfer files",
                                          "Hear system audio"};

} // namespace

class IncomingRequestDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The width must be exactly 860, while the height only has a floor of 520. There must be
    // exactly two tabs, and the first one must be open at start.
    void windowSetUp()
    {
        IncomingRequestDialog dialog(requestWith(PermissionSet{}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Incoming Remote Request"));
        // Modal windows are handed the keyboard focus when they appear.
        QVERIFY(!dialog.isModal());
        QVERIFY(dialog.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.width(), 860);
        QVERIFY(dialog.height() >= 520);
        const auto *tabs = dialog.findChild<QTabWidget *>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Request"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("File Transfer"));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // The window starts tall enough for every wrapped line of both tabs, even
    // with a long requester name.
    void wrappedTextIsNeverClipped()
    {
        IncomingRequest request = requestWith(permissions(true, true, true, true, true));
        request.requesterName = QStringLiteral("Alexandria Montgomery-Featherstonehaugh");
        IncomingRequestDialog dialog(request);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *tabs = dialog.findChild<QTabWidget *>();
        // Labels on the hidden tab report themselves as not visible, so each tab is brought
        // forward in turn. processEvents lets the layout settle before heights are read.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const auto labels = dialog.findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                // Peer text labels are checked even without word wrap. The label's height must
                // reach heightForWidth at its current width, otherwise its last lines would be cut
                // off.
                if (label->isVisible() && (label->wordWrap() || qobject_cast<const PeerTextLabel *>(label)))
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(label->text()));
            }
        }
    }

    // There are four rows: plain texts, texts padded with spaces and a tab, a default-built
    // request, and texts made only of whitespace and a newline. The last two must both fall back
    // to the same generic title, body and meta line.
    void requesterTexts_data()
    {
        QTest::addColumn<IncomingRequest>("request");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("meta");

        QTest::newRow("given") << requestWith(PermissionSet{}) << QStringLiteral("Priya Nair")
                               << QStringLiteral("PRIYA-LAPTOP would like to connect to your device.")
                               << QStringLiteral("Location: Mumbai, IN\nSession type: Quick Support\n"
                                                 "Approval window: 10 minutes");
        // The 3-minute window shows that the meta line takes its number from the request rather
        // than from a fixed value.
        IncomingRequest padded = requestWith(PermissionSet{}, 3);
        padded.requesterName = QStringLiteral("  Priya Nair \t");
        padded.requesterDevice = QStringLiteral(" PRIYA-LAPTOP ");
        QTest::newRow("trimmed") << padded << QStringLiteral("Priya Nair")
                                 << QStringLiteral("PRIYA-LAPTOP would like to connect to your device.")
                                 << QStringLiteral("Location: Mumbai, IN\nSession type: Quick Support\n"
                                                   "Approval window: 3 minutes");
        // The metadata is three lines joined by newlines; an unset region and session type fall
        // back to their generic texts. The row also expects 10 minutes.
        const QString defaultMeta = QStringLiteral(
            "Location: Unknown region\nSession type: Remote Support\nApproval window: 10 minutes");
        IncomingRequest empty;
        QTest::newRow("empty") << empty << QStringLiteral("Remote Support Request")
                               << QStringLiteral("This device would like to connect to your device.")
                               << defaultMeta;
        IncomingRequest blank;
        // The chained assignment gives all four fields the same whitespace-only value.
        blank.requesterName = blank.requesterDevice = blank.region = blank.sessionType =
            QStringLiteral("  \n ");
        QTest::newRow("blank") << blank << QStringLiteral("Remote Support Request")
                               << QStringLiteral("This device would like to connect to your device.")
                               << defaultMeta;
    }

    void requesterTexts()
    {
        // Texts are read through labelText, so a peer text label is compared on its full text and
        // not on what fits on screen.
        QFETCH(IncomingRequest, request);
        IncomingRequestDialog dialog(request);
        QFETCH(QString, title);
        QCOMPARE(labelText(&dialog, "identityTitle"), title);
        QFETCH(QString, body);
        QCOMPARE(labelText(&dialog, "identityBody"), body);
        QFETCH(QString, meta);
        QCOMPARE(labelText(&dialog, "metaLine"), meta);
    }

    void approvalMinutesFillMetaLineAndAcceptButton()
    {
        // The loop includes 1, and the expected strings still say "1 minutes", so no singular form
        // is expected.
        for (const qint32 minutes : {10, 1, 45}) {
            IncomingRequestDialog dialog(requestWith(PermissionSet{}, minutes));
            QCOMPARE(dialog.approvalMinutes(), minutes);
            QVERIFY(labelText(&dialog, "metaLine")
                        .endsWith(QStringLiteral("Approval window: %1 minutes").arg(minutes)));
            QCOMPARE(acceptButton(dialog)->text(), QStringLiteral("Accept for %1 minutes").arg(minutes));
        }
    }

    // The rows cover no permission, the library default, all five, and two sparse sets; this shows
    // each box follows its own bit.
    void boxesStartAsRequestedAndStayEnabled_data()
    {
        QTest::addColumn<PermissionSet>("asked");
        QTest::newRow("nothing") << permissions(false, false, false, false, false);
        QTest::newRow("viewer default") << mirel::core::defaultRequestedPermissions();
        QTest::newRow("everything") << permissions(true, true, true, true, true);
        QTest::newRow("files and audio only") << permissions(false, false, false, true, true);
        QTest::newRow("clipboard only") << permissions(false, false, true, false, false);
    }

    // Every box must be enabled, even one for a permission that was not asked. Untouched boxes
    // make selectedPermissions equal to the asked set.
    void boxesStartAsRequestedAndStayEnabled()
    {
        QFETCH(PermissionSet, asked);
        IncomingRequestDialog dialog(requestWith(asked));
        for (int index = 0; index < 5; ++index) {
            auto *box = childWithText<QCheckBox>(&dialog, QString::fromLatin1(permissionBoxTexts[index]));
            QVERIFY2(box, permissionBoxTexts[index]);
            QCOMPARE(box->isChecked(), asked.has(index));
            QVERIFY(box->isEnabled());
        }
        QCOMPARE(dialog.selectedPermissions(), asked);
    }

    // Each box answers for its own permission and no other.
    void eachBoxGrantsItsPermission_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<PermissionSet>("granted");
        QTest::newRow("view") << "View my screen" << permissions(true, false, false, false, false);
        QTest::newRow("control") << "Control mouse and keyboard" << permissions(false, true, false, false, false);
        QTest::newRow("clipboard") << "Access clipboard" << permissions(false, false, true, false, false);
        QTest::newRow("files") << "Transfer files" << permissions(false, false, false, true, false);
        QTest::newRow("audio") << "Hear system audio" << permissions(false, false, false, false, true);
    }

    // Each row starts from all five boxes off. Ticking one box must yield a set with only that
    // bit.
    void eachBoxGrantsItsPermission()
    {
        QFETCH(QString, boxText);
        QFETCH(PermissionSet, granted);
        IncomingRequestDialog dialog(requestWith(permissions(false, false, false, false, false)));
        childWithText<QCheckBox>(&dialog, boxText)->setChecked(true);
        QCOMPARE(dialog.selectedPermissions(), granted);
    }

    // Exactly one of the two notices must exist, chosen by the files bit; the test also checks
    // that the opposite notice is absent.
    void fileTransferNoticeFollowsTheRequest()
    {
        IncomingRequestDialog asked(requestWith(permissions(true, false, false, true, false)));
        QVERIFY(childWithText<QLabel>(&asked, QStringLiteral("This requester asked for file transfer access.")));
        QVERIFY(!childWithText<QLabel>(&asked, QStringLiteral("This requester did not ask for file transfer access.")));
        QVERIFY(childWithText<QCheckBox>(&asked, QStringLiteral("Transfer files"))->isChecked());

        IncomingRequestDialog notAsked(requestWith(permissions(true, true, true, false, true)));
        QVERIFY(childWithText<QLabel>(&notAsked, QStringLiteral("This requester did not ask for file transfer access.")));
        QVERIFY(!childWithText<QLabel>(&notAsked, QStringLiteral("This requester asked for file transfer access.")));
    }

    // Accept stays the default; when it cannot be used yet the focus sits on
    // a box, never on Reject, which would then take Enter for itself.
    void acceptButtonIsTheDefault()
    {
        // Accept must be default and auto-default before the dialog is shown. Once the dialog is
        // active, focus must sit on a checkbox. Accept must become enabled within 3000 ms and
        // still be the default, and Reject must never hold the default property.
        IncomingRequestDialog dialog(requestWith(PermissionSet{}));
        QPushButton *accept = acceptButton(dialog);
        QVERIFY(accept->isDefault());
        QVERIFY(accept->autoDefault());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(qobject_cast<QCheckBox *>(dialog.focusWidget()));
        QVERIFY(QTest::qWaitFor([&] { return accept->isEnabled(); }, 3000));
        QVERIFY(accept->isDefault());
        QVERIFY(!buttonWithText(&dialog, QStringLiteral("Reject"))->property("default").toBool());
    }

    // What exec() returns and which permissions the caller then reads.
    void answers_data()
    {
        // In the rejecting rows the expected selection is still the full asked set, so rejecting
        // leaves the boxes as they were.
        QTest::addColumn<PermissionSet>("asked");
        QTest::addColumn<QStringList>("toggled");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<PermissionSet>("selected");

        const PermissionSet none = permissions(false, false, false, false, false);
        const PermissionSet all = permissions(true, true, true, true, true);
        QTest::newRow("enter accepts as asked") << all << QStringList() << "enter"
                                                << int(QDialog::Accepted) << all;
        QTest::newRow("nothing asked, nothing ticked") << none << QStringList() << "accept button"
                                                       << int(QDialog::Accepted) << none;
        QTest::newRow("file transfer withheld")
            << permissions(true, false, false, true, false) << QStringList{"Transfer files"}
            << "accept button" << int(QDialog::Accepted) << permissions(true, false, false, false, false);
        // Only control and audio are clicked, yet view is expected as well. So this row relies on
        // a default-built PermissionSet already having view set.
        QTest::newRow("unasked control granted")
            << mirel::core::PermissionSet{} << QStringList{"Control mouse and keyboard", "Hear system audio"}
            << "enter" << int(QDialog::Accepted) << permissions(true, true, false, false, true);
        QTest::newRow("escape rejects") << all << QStringList() << "escape" << int(QDialog::Rejected) << all;
        QTest::newRow("reject button") << all << QStringList() << "reject button"
                                       << int(QDialog::Rejected) << all;
        QTest::newRow("closing rejects") << all << QStringList() << "close" << int(QDialog::Rejected) << all;
    }

    void answers()
    {
        QFETCH(PermissionSet, asked);
        QFETCH(QStringList, toggled);
        QFETCH(QString, answer);
        IncomingRequestDialog dialog(requestWith(asked));
        QSignalSpy finished(&dialog, &QDialog::finished);

        const int result = runAndAnswer(dialog, [&] {
            for (const QString &text : toggled) {
                // On the indicator: a box spanning two columns is wider than its text.
                auto *box = childWithText<QCheckBox>(&dialog, text);
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            }
            // Clicking boxes moves the focus; Enter must still accept.
            if (answer == QLatin1String("enter"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else if (answer == QLatin1String("accept button"))
                QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
            else if (answer == QLatin1String("reject button"))
                QTest::mouseClick(buttonWithText(&dialog, QStringLiteral("Reject")), Qt::LeftButton);
            else
                dialog.close();
        });

        QFETCH(int, expectedResult);
        QCOMPARE(result, expectedResult);
        // Exactly one finished signal must be emitted, so no answer may end the dialog twice.
        QCOMPARE(finished.count(), 1);
        QFETCH(PermissionSet, selected);
        QCOMPARE(dialog.selectedPermissions(), selected);
    }

    // The sheet is keyed on object names: the accept button is navy and a
    // ticked box is filled, an unticked one white.
    void styleSheetReachesTheKeyedWidgets()
    {
        // The test waits until accepting is armed before grabbing the image, so the accept button
        // is sampled in its enabled colour.
        IncomingRequestDialog dialog(requestWith(permissions(true, false, false, false, false)));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(QTest::qWaitFor([&] { return dialog.isAcceptArmed(); }, 3000));
        const QImage image = dialog.grab().toImage();
        // grab() returns an image in device pixels, so widget coordinates in logical pixels are
        // scaled by the image's ratio before sampling.
        const qreal scale = image.devicePixelRatio();
        auto colourAt = [&](const QWidget *widget, QPoint offset) {
            const QPoint p = widget->mapTo(&dialog, offset) * scale;
            return image.pixelColor(p);
        };
        QPushButton *accept = acceptButton(dialog);
        // The button is sampled 8 px in from its left edge at mid-height, away from the centred
        // caption.
        QCOMPARE(colourAt(accept, QPoint(8, accept->height() / 2)), QColor(0x17, 0x3d, 0x73));

        // Above the middle, where the check mark is drawn.
        auto indicatorCentre = [](const QCheckBox *box) { return QPoint(9, box->height() / 2 - 6); };
        const auto *ticked = childWithText<QCheckBox>(&dialog, QStringLiteral("View my screen"));
        const auto *unticked = childWithText<QCheckBox>(&dialog, QStringLiteral("Access clipboard"));
        QCOMPARE(colourAt(ticked, indicatorCentre(ticked)), QColor(0x20, 0x4f, 0x90));
        QCOMPARE(colourAt(unticked, indicatorCentre(unticked)), QColor(Qt::white));
    }
};

// qExec runs every private slot, including each data row, and returns non-zero if any of them
// fails.
int runIncomingRequestDialogTest(int argc, char **argv)
{
    IncomingRequestDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "incomingrequesttest.moc"
