/*
 * Qt Test suite for ConnectionBar and StatusPill, started through runConnectionBarTests rather
 * than a main of its own. Each slot builds a fresh bar or pill and drives it through the input
 * line edit, the buttons or the setters. It then checks the outcome through object names, dynamic
 * properties, QSignalSpy counts or rendered pixels. Buttons are looked up by their visible text
 * with the local button helper, so renaming a label changes every lookup. Pixel and colour checks
 * use StyledHost and closeTo from the fixture so that the home style sheet is in effect.
 */
#include "fixture.h"

#include "ui/dashboard/connectionbar.h"
#include "ui/dashboard/statuspill.h"
#include "ui/style/stylesheets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using namespace mirel::ui;
using namespace mirel::ui::testing;

namespace {

// Walks every QPushButton descendant of bar and returns the first whose text matches exactly, or
// nullptr if none does. The match is case-sensitive and compares the raw label, including any
// mnemonic ampersand.
QPushButton *button(ConnectionBar &bar, const QString &text)
{
    for (QPushButton *candidate : bar.findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Tooltip that Invite and Share ID are expected to carry while sharing is disabled; with sharing
// enabled the tooltip is expected to be empty.
const QString shareHint = QStringLiteral("Corvane ID becomes shareable once the device is ready.");

} // namespace

// Each slot ending in _data supplies rows to the slot of the same name, which reads them with
// QFETCH; QTest runs the private slots in declaration order.
class ConnectionBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsReadyWithConnectAndSharingOff();
    void typingEnablesConnect_data();
    void typingEnablesConnect();
    void submittingEmitsTrimmedTarget_data();
    void submittingEmitsTrimmedTarget();
    void inviteAndShareAskForSharing();
    void shareEnabledTogglesButtonsAndHint();
    void invalidInputTurnsRedUntilNextEdit();
    void focusInputFocusesTheAddress();
    void statusGoesToThePill();
    void pillKeepsOneLineAndTheInputRoomForAWholeId_data();
    void pillKeepsOneLineAndTheInputRoomForAWholeId();
    void toneNames_data();
    void toneNames();
    void sameToneDoesNotRepolish();
    void toneColoursFollowTheSheet_data();
    void toneColoursFollowTheSheet();
};

// Checks the default state: pill text Ready with tone property ready, the named input and
// placeholder, and all three buttons disabled. Only the two sharing buttons carry the share hint.
void ConnectionBarTest::startsReadyWithConnectAndSharingOff()
{
    ConnectionBar bar;
    QCOMPARE(bar.objectName(), QStringLiteral("connectionBar"));
    auto *pill = bar.findChild<StatusPill *>(QStringLiteral("statusPill"));
    QVERIFY(pill);
    QCOMPARE(pill->text(), QStringLiteral("Ready"));
    QCOMPARE(pill->property("tone").toString(), QStringLiteral("ready"));
    QCOMPARE(bar.input()->objectName(), QStringLiteral("remoteAddressInput"));
    QCOMPARE(bar.input()->placeholderText(), QStringLiteral("Enter a remote address or support code"));

    // Invite and Share ID share the secondaryButton object name, so only their text tells them
    // apart.
    const struct {
        QString text, objectName;
        bool enabled;
        QString toolTip;
    } buttons[] = {{QStringLiteral("Connect"), QStringLiteral("primaryButton"), false, QString()},
                   {QStringLiteral("Invite"), QStringLiteral("secondaryButton"), false, shareHint},
                   {QStringLiteral("Share ID"), QStringLiteral("secondaryButton"), false, shareHint}};
    for (const auto &expected : buttons) {
        QPushButton *found = button(bar, expected.text);
        // The label is printed on failure, so a missing button is named in the log.
        QVERIFY2(found, qPrintable(expected.text));
        QCOMPARE(found->objectName(), expected.objectName);
        QCOMPARE(found->isEnabled(), expected.enabled);
        QCOMPARE(found->toolTip(), expected.toolTip);
    }
}

void ConnectionBarTest::typingEnablesConnect_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("connectEnabled");
    QTest::addColumn<QString>("reported");
    // Rows trace the trimming: "  482 913 775 " loses its outer spaces but keeps the inner ones.
    // Input made only of spaces reports an empty string and leaves Connect disabled.
    QTest::newRow("only spaces") << QStringLiteral("   ") << false << QString();
    QTest::newRow("id with spaces around") << QStringLiteral("  482 913 775 ") << true
                                           << QStringLiteral("482 913 775");
    QTest::newRow("support code") << QStringLiteral("AB3-9KX") << true << QStringLiteral("AB3-9KX");
}

void ConnectionBarTest::typingEnablesConnect()
{
    QFETCH(QString, typed);
    QFETCH(bool, connectEnabled);
    QFETCH(QString, reported);
    ConnectionBar bar;
    // textChanged is expected exactly once per setText, carrying the trimmed text rather than the
    // raw line edit value.
    QSignalSpy changes(&bar, &ConnectionBar::textChanged);
    bar.input()->setText(typed);
    QCOMPARE(button(bar, QStringLiteral("Connect"))->isEnabled(), connectEnabled);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), reported);

    // Clearing the input takes Connect back.
    bar.input()->clear();
    QVERIFY(!button(bar, QStringLiteral("Connect"))->isEnabled());
}

void ConnectionBarTest::submittingEmitsTrimmedTarget_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QString>("target");
    // byReturn selects Return in the line edit; otherwise Connect is clicked. Both paths are
    // expected to emit the trimmed target.
    QTest::newRow("return with text") << QStringLiteral(" 482 913 775 ") << true << 1
                                      << QStringLiteral("482 913 775");
    QTest::newRow("connect with text") << QStringLiteral("AB3-9KX  ") << false << 1
                                       << QStringLiteral("AB3-9KX");
    // An empty submission still reaches the home screen, which rejects it visibly.
    QTest::newRow("return with only spaces") << QStringLiteral("   ") << true << 1 << QString();
    // A disabled Connect cannot be clicked.
    QTest::newRow("connect with only spaces") << QStringLiteral("   ") << false << 0 << QString();
}

void ConnectionBarTest::submittingEmitsTrimmedTarget()
{
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(int, emitted);
    QFETCH(QString, target);
    ConnectionBar bar;
    bar.show();
    // The spy is attached before the text is set, so any emission caused by typing would also be
    // counted.
    QSignalSpy requests(&bar, &ConnectionBar::connectRequested);
    bar.input()->setText(typed);
    if (byReturn)
        QTest::keyClick(bar.input(), Qt::Key_Return);
    else
        QTest::mouseClick(button(bar, QStringLiteral("Connect")), Qt::LeftButton);
    QCOMPARE(requests.size(), emitted);
    // Only the first emission is inspected when one is expected, because at(0) on an empty spy
    // would be out of range.
    if (emitted)
        QCOMPARE(requests.at(0).at(0).toString(), target);
}

void ConnectionBarTest::inviteAndShareAskForSharing()
{
    ConnectionBar bar;
    bar.show();
    // Sharing is enabled first because both buttons start disabled, and a disabled button ignores
    // clicks.
    bar.setShareEnabled(true);
    QSignalSpy invites(&bar, &ConnectionBar::inviteRequested);
    QSignalSpy shares(&bar, &ConnectionBar::shareRequested);
    // Each click must reach only its own signal, so after both clicks each spy holds exactly one
    // call.
    QTest::mouseClick(button(bar, QStringLiteral("Invite")), Qt::LeftButton);
    QCOMPARE(invites.size(), 1);
    QCOMPARE(shares.size(), 0);
    QTest::mouseClick(button(bar, QStringLiteral("Share ID")), Qt::LeftButton);
    QCOMPARE(shares.size(), 1);
    QCOMPARE(invites.size(), 1);
}

void ConnectionBarTest::shareEnabledTogglesButtonsAndHint()
{
    ConnectionBar bar;
    // The sequence true, false, true shows that setShareEnabled works in both directions, not only
    // from the initial state.
    for (bool enabled : {true, false, true}) {
        bar.setShareEnabled(enabled);
        for (const QString &text : {QStringLiteral("Invite"), QStringLiteral("Share ID")}) {
            QCOMPARE(button(bar, text)->isEnabled(), enabled);
            QCOMPARE(button(bar, text)->toolTip(), enabled ? QString() : shareHint);
        }
    }
    // Sharing has nothing to do with connecting.
    QVERIFY(!button(bar, QStringLiteral("Connect"))->isEnabled());
}

void ConnectionBarTest::invalidInputTurnsRedUntilNextEdit()
{
    // StyledHost supplies the home style sheet and a white background, so the input's border
    // colour can be read back from a grab.
    StyledHost host;
    auto *bar = new ConnectionBar(&host);
    bar->setGeometry(10, 10, 860, 72);
    host.showAndWait();
    QLineEdit *input = bar->input();
    // x = 0 at half the height lands on the input's left border; for a 30 px high input this is
    // the child point (0, 15).
    const QPoint border(0, input->height() / 2);
    // Captured before the invalid flag is set, so the check after the edit can require an exact
    // return to it.
    const QColor normalBorder = host.pixel(input, border);

    bar->setInputInvalid(true);
    QCOMPARE(input->property("inputInvalid").toBool(), true);
    // Each channel may differ by up to 40 from the expected invalid-border colour, and the actual
    // colour name is printed on failure.
    QVERIFY2(closeTo(host.pixel(input, border), QColor("#c35a4b"), 40),
             qPrintable(host.pixel(input, border).name()));

    // A single keystroke typed into the input must clear the flag and restore the previous border.
    QTest::keyClick(input, Qt::Key_4);
    QCOMPARE(input->property("inputInvalid").toBool(), false);
    QCOMPARE(host.pixel(input, border), normalBorder);
}

void ConnectionBarTest::focusInputFocusesTheAddress()
{
    ConnectionBar bar;
    bar.show();
    bar.activateWindow();
    // Focus checks need an active window; waiting for activation keeps focusWidget from being
    // checked too early.
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    button(bar, QStringLiteral("Invite"))->setFocus();
    bar.focusInput();
    // QTRY_COMPARE retries until the focus change has been processed through the event loop.
    QTRY_COMPARE(QApplication::focusWidget(), bar.input());
}

void ConnectionBarTest::statusGoesToThePill()
{
    ConnectionBar bar;
    auto *pill = bar.findChild<StatusPill *>(QStringLiteral("statusPill"));
    bar.setStatusText(QStringLiteral("Waiting for approval"));
    // The tone is checked both as the enum and as the lowercase tone property that the style sheet
    // can select on.
    bar.setStatusTone(StatusPill::Info);
    QCOMPARE(pill->text(), QStringLiteral("Waiting for approval"));
    QCOMPARE(pill->tone(), StatusPill::Info);
    QCOMPARE(pill->property("tone").toString(), QStringLiteral("info"));
}

void ConnectionBarTest::pillKeepsOneLineAndTheInputRoomForAWholeId_data()
{
    QTest::addColumn<int>("barWidth");
    // Bar widths are set through the window size, which the vertical layout passes on to the bar
    // minus the layout margins.
    QTest::newRow("the card at the smallest window") << 560;
    QTest::newRow("wide") << 1100;
}

void ConnectionBarTest::pillKeepsOneLineAndTheInputRoomForAWholeId()
{
    QFETCH(int, barWidth);
    QWidget window;
    window.setStyleSheet(mirel::ui::homeStyleSheet());
    auto *bar = new ConnectionBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(barWidth, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *pill = bar->findChild<StatusPill *>(QStringLiteral("statusPill"));
    // Pill height with the default short text, used as the one-line baseline.
    const int oneLine = pill->height();
    const QString longStatus = QStringLiteral("Network issue: Connection refused by the server at 127.0.0.1:47800");
    bar->setStatusText(longStatus);
    // processEvents lets the layout react to the long text before the heights are compared.
    QApplication::processEvents();
    QCOMPARE(pill->height(), oneLine);
    // The full status is expected in the tooltip, so it stays readable when the visible line
    // cannot show all of it.
    QCOMPARE(pill->toolTip(), longStatus);

    const QFontMetrics metrics = bar->input()->fontMetrics();
    // The input must fit the wider of its placeholder and a sample nine-digit ID, plus 40 px left
    // for the frame and margins.
    const int needed = std::max(metrics.horizontalAdvance(bar->input()->placeholderText()),
                                metrics.horizontalAdvance(QStringLiteral("661 337 256")));
    QVERIFY2(bar->input()->width() >= needed + 40,
             qPrintable(QStringLiteral("input %1 wide for text %2 wide").arg(bar->input()->width()).arg(needed)));
}

void ConnectionBarTest::toneNames_data()
{
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("name");
    QTest::newRow("ready") << 0 << QStringLiteral("ready");
    QTest::newRow("info") << 1 << QStringLiteral("info");
    QTest::newRow("warning") << 2 << QStringLiteral("warning");
    QTest::newRow("neutral") << 3 << QStringLiteral("neutral");
    // The value 9 lies outside the tones listed here and is expected to fall back to neutral.
    QTest::newRow("out of range") << 9 << QStringLiteral("neutral");
}

void ConnectionBarTest::toneNames()
{
    QFETCH(int, tone);
    QFETCH(QString, name);
    // The int column is cast to Tone, which allows the out-of-range row to reach toneName.
    QCOMPARE(StatusPill::toneName(static_cast<StatusPill::Tone>(tone)), name);
}

void ConnectionBarTest::sameToneDoesNotRepolish()
{
    StatusPill pill;
    QCOMPARE(pill.tone(), StatusPill::Neutral);
    QCOMPARE(pill.property("tone").toString(), QStringLiteral("neutral"));
    // setStyle polishes the widget once on its own, so the counter is reset after it to count only
    // what the tone changes cause.
    PolishCountingStyle style;
    pill.setStyle(&style);
    style.polishCount = 0;

    // Setting the current tone again must not polish; a real change must polish exactly once, and
    // repeating it must add nothing.
    pill.setTone(StatusPill::Neutral);
    QCOMPARE(style.polishCount, 0);
    pill.setTone(StatusPill::Warning);
    QCOMPARE(style.polishCount, 1);
    pill.setTone(StatusPill::Warning);
    QCOMPARE(style.polishCount, 1);
    QCOMPARE(pill.property("tone").toString(), QStringLiteral("warning"));
}

void ConnectionBarTest::toneColoursFollowTheSheet_data()
{
    QTest::addColumn<int>("tone");
    QTest::addColumn<QColor>("textColour");
    QTest::newRow("ready") << int(StatusPill::Ready) << QColor("#1f7a49");
    QTest::newRow("info") << int(StatusPill::Info) << QColor("#1d4d9f");
    QTest::newRow("warning") << int(StatusPill::Warning) << QColor("#8f6617");
}

// The pill's text takes the tone's colour only if the new tone was re-polished in.
void ConnectionBarTest::toneColoursFollowTheSheet()
{
    QFETCH(int, tone);
    QFETCH(QColor, textColour);
    StyledHost host;
    auto *pill = new StatusPill(&host);
    pill->setText(QStringLiteral("Ready"));
    // adjustSize sizes the pill to its text before the host is shown.
    pill->adjustSize();
    host.showAndWait();
    // The tone changes after the host has been shown, so the first polish done at show time cannot
    // supply the new colour.
    pill->setTone(static_cast<StatusPill::Tone>(tone));
    QCOMPARE(pill->palette().color(QPalette::WindowText), textColour);
}

// Called by the dashboard tests' main; runs every slot of this class and returns qExec's result,
// which is 0 when all pass.
int runConnectionBarTests(int argc, char **argv)
{
    ConnectionBarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "connectionbartest.moc"
