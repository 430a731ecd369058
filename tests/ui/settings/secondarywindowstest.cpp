/*
 * Checks the settings, security center and file transfer dialogs with Qt Test. Data slots feed a
 * window kind string into makeWindow and look controls up by their label or button text. describe
 * flattens a control into one string, so starting values can be compared as plain text. Other
 * tests drive the navigation buttons, close and reopen a parented window to show that its widgets
 * and values survive, and compare screenshots around placeholder clicks. runSecondaryWindowsTest
 * is the entry point and needs a QApplication to exist already.
 */
#include "support/dialoglookup.h"

#include "ui/settings/filetransferwindow.h"
#include "ui/settings/securitycenter.h"
#include "ui/settings/settingswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace mirel::ui;
using namespace mirel::uitest;

namespace {

// A control's value as one comparable text, e.g. "check:off" or "combo:Auto|HD".
QString describe(const QWidget *field)
{
    // Gives "check:on" or "check:off", plus ":text" only when the box carries its own text. For
    // example, an unticked box labelled "Recommended" gives "check:off:Recommended".
    if (const auto *box = qobject_cast<const QCheckBox *>(field))
        return (box->isChecked() ? QStringLiteral("check:on") : QStringLiteral("check:off"))
               + (box->text().isEmpty() ? QString() : QLatin1Char(':') + box->text());
    if (const auto *edit = qobject_cast<const QLineEdit *>(field)) {
        // A masked field gets the "password:" prefix so it differs from an empty plain field. A
        // placeholder is appended in brackets, e.g. an empty field with placeholder "Set access
        // password" gives "password: [Set access password]".
        const bool secret = edit->echoMode() == QLineEdit::Password;
        return (secret ? QStringLiteral("password:") : QStringLiteral("text:")) + edit->text()
               + (edit->placeholderText().isEmpty() ? QString()
                                                    : QStringLiteral(" [%1]").arg(edit->placeholderText()));
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(field)) {
        // Every item is listed, joined by '|', after the current index. With index 0 and the items
        // Auto and HD, the result is "combo@0:Auto|HD".
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return QStringLiteral("combo@%1:%2").arg(combo->currentIndex()).arg(items.join(QLatin1Char('|')));
    }
    if (const auto *label = qobject_cast<const QLabel *>(field))
        return QStringLiteral("label:") + label->text();
    // Any other widget type gives this marker, so a row that expects a real value fails instead of
    // matching by accident.
    return QStringLiteral("<unknown>");
}

QStackedWidget *pagesOf(const SettingsWindow &window)
{
    // Callers dereference the result directly, so the window must contain a stacked widget.
    return window.findChild<QStackedWidget *>();
}

QString currentPageTitle(const SettingsWindow &window)
{
    // The "pageTitle" label is searched only inside the current page, so titles on hidden pages
    // are never picked up. A page without one gives an empty string.
    const auto *title = pagesOf(window)->currentWidget()->findChild<QLabel *>(QStringLiteral("pageTitle"));
    return title ? title->text() : QString();
}

QStringList checkedNavigation(const SettingsWindow &window)
{
    QStringList checked;
    // Only buttons named "optionNavButton" are counted, so other checkable buttons cannot add
    // entries to the list.
    const auto buttons = window.findChildren<QPushButton *>(QStringLiteral("optionNavButton"));
    for (const QPushButton *button : buttons) {
        if (button->isChecked())
            checked << button->text();
    }
    return checked;
}

// Any kind other than "settings" or "security" gives a FileTransferWindow, which is why those rows
// use "files".
std::unique_ptr<QDialog> makeWindow(const QString &kind)
{
    if (kind == QLatin1String("settings"))
        return std::make_unique<SettingsWindow>();
    if (kind == QLatin1String("security"))
        return std::make_unique<SecurityCenter>();
    return std::make_unique<FileTransferWindow>();
}

// Shows, raises and activates the window, so it is on top and active before the tests wait for
// exposure or send clicks.
void openLikeTheMainWindow(QDialog &window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// Each private slot runs as one test. A slot ending in _data supplies rows to the slot of the same
// name without the suffix, and that slot runs once per row.
class SecondaryWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An invalid QSize in the minimum column skips the minimum check; the file transfer row uses
    // one.
    void windowsSizeAndTitle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("initial");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("settings") << "settings" << "Global Settings" << QSize(1040, 720) << QSize(920, 640);
        QTest::newRow("security") << "security" << "Security Center" << QSize(760, 620) << QSize(700, 560);
        QTest::newRow("file transfer") << "files" << "File Transfer" << QSize(780, 440) << QSize();
    }

    void windowsSizeAndTitle()
    {
        QFETCH(QString, kind);
        // The window is built but never shown, so the size compared is the size it is given at
        // construction.
        const std::unique_ptr<QDialog> window = makeWindow(kind);
        QFETCH(QString, title);
        QCOMPARE(window->windowTitle(), title);
        QFETCH(QSize, initial);
        QCOMPARE(window->size(), initial);
        QFETCH(QSize, minimum);
        if (minimum.isValid())
            QCOMPARE(window->minimumSize(), minimum);
        // All three windows must be non-modal.
        QVERIFY(!window->isModal());
    }

    void settingsStartOnGeneral()
    {
        SettingsWindow window;
        QCOMPARE(checkedNavigation(window), QStringList{QStringLiteral("General")});
        // A fresh window must open on stack index 0, and that page's title must agree with the
        // single checked navigation button.
        QCOMPARE(pagesOf(window)->currentIndex(), 0);
        QCOMPARE(currentPageTitle(window), QStringLiteral("General"));
    }

    void navigationShowsItsPage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        const char *const names[] = {"General", "Security", "Connection", "Display", "File Transfer", "Diagnostics"};
        // The row number doubles as the expected stack index, so the order of names must match the
        // order of the pages. The bound of 6 must match the six names.
        for (int page = 0; page < 6; ++page)
            QTest::newRow(names[page]) << QString::fromLatin1(names[page]) << page;
    }

    void navigationShowsItsPage()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        SettingsWindow window;
        window.show();
        // Start elsewhere so that every row really moves the stack.
        QTest::mouseClick(buttonWithText(&window, page == 5 ? QStringLiteral("General")
                                                            : QStringLiteral("Diagnostics")),
                          Qt::LeftButton);
        // For example, the "Display" row expects index 3, the title "Display", and "Display" as
        // the only checked button.
        QTest::mouseClick(buttonWithText(&window, button), Qt::LeftButton);
        QCOMPARE(pagesOf(window)->currentIndex(), page);
        QCOMPARE(currentPageTitle(window), button);
        QCOMPARE(checkedNavigation(window), QStringList{button});
        // Clicking the checked button again keeps it the only checked one.
        QTest::mouseClick(buttonWithText(&window, button), Qt::LeftButton);
        QCOMPARE(checkedNavigation(window), QStringList{button});
    }

    // Every control's starting value, as the user sees it.
    void controlDefaults_data()
    {
        // Columns are the window kind, the form label used to find the control, and the text
        // describe must produce for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        // Shorthand for the many unticked boxes.
        const QString off = QStringLiteral("check:off");
        QTest::newRow("settings start") << "settings" << "Start with system" << off;
        QTest::newRow("settings device name") << "settings" << "Device name" << "text:Mirel Office PC";
        QTest::newRow("settings language") << "settings" << "Language" << "combo@0:English|Hindi";
        QTest::newRow("settings theme") << "settings" << "Theme" << "combo@0:System|Light";
        QTest::newRow("settings password") << "settings" << "Access password" << "password:";
        QTest::newRow("settings 2fa") << "settings" << "Two-factor authentication" << off;
        QTest::newRow("settings trusted") << "settings" << "Trusted devices only" << off;
        QTest::newRow("settings permissions") << "settings" << "Default session permissions" << "label:Configured per session for MVP";
        QTest::newRow("settings quality") << "settings" << "Quality mode" << "combo@0:Auto|FULL HD|HD|HQ";
        QTest::newRow("settings low data") << "settings" << "Low data mode" << off;
        QTest::newRow("settings relay") << "settings" << "Relay region" << "text:Auto";
        QTest::newRow("settings direct") << "settings" << "Prefer direct connection" << off;
        QTest::newRow("settings cursor") << "settings" << "Show remote cursor" << off;
        QTest::newRow("settings scaling") << "settings" << "Scaling mode" << "combo@0:Fit to window|1:1 pixels";
        QTest::newRow("settings monitors") << "settings" << "Multi-monitor behavior" << "combo@0:Selected monitor only|All monitors";
        QTest::newRow("settings wallpaper") << "settings" << "Disable remote wallpaper suggestion" << off;
        QTest::newRow("settings ask") << "settings" << "Ask before receiving files" << off;
        QTest::newRow("settings folder") << "settings" << "Default download folder" << "text:";
        QTest::newRow("settings speed") << "settings" << "Transfer speed limit" << "text:Unlimited";
        QTest::newRow("settings logs") << "settings" << "Logs" << "label:Structured JSON logs stored locally";
        QTest::newRow("settings diagnostics") << "settings" << "Diagnostics" << "label:Latency, bitrate, FPS, encoder, and relay path";
        QTest::newRow("settings server") << "settings" << "Custom server" << "text:";
        QTest::newRow("security password") << "security" << "Access password" << "password: [Set access password]";
        QTest::newRow("security 2fa") << "security" << "Two-factor required" << "check:off";
        QTest::newRow("security trusted") << "security" << "Trusted devices only" << "check:off";
        QTest::newRow("security os login") << "security" << "Ask OS login password" << "check:off:Recommended";
    }

    void controlDefaults()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(QString, value);
        const std::unique_ptr<QDialog> window = makeWindow(kind);
        // When no control is found for the label, QVERIFY2 fails the row and prints that label.
        const QWidget *field = formField(window.get(), label);
        QVERIFY2(field, qPrintable(label));
        QCOMPARE(describe(field), value);
    }

    void securityCenterSessionRulesStartTicked()
    {
        SecurityCenter window;
        // Each rule's box must exist and be ticked; a missing or unticked box fails with the rule
        // text.
        for (const char *rule : {"Show connection indicator", "Log all sessions",
                                 "Allow file transfer only after approval"}) {
            const auto *box = childWithText<QCheckBox>(&window, QString::fromLatin1(rule));
            QVERIFY2(box && box->isChecked(), rule);
        }
    }

    // Closing hides the window without destroying it, and showing it again
    // brings back the page and the values the user left.
    void settingsKeepTheirStateAcrossClose()
    {
        // The window is parented to owner, so it is deleted along with owner at the end of the
        // test. The QPointer becomes null if the window is deleted any earlier.
        QWidget owner;
        QPointer<SettingsWindow> window = new SettingsWindow(&owner);
        openLikeTheMainWindow(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QTest::mouseClick(buttonWithText(window, QStringLiteral("General")), Qt::LeftButton);
        auto *deviceName = qobject_cast<QLineEdit *>(formField(window, QStringLiteral("Device name")));
        deviceName->setText(QStringLiteral("Front Desk"));
        auto *language = qobject_cast<QComboBox *>(formField(window, QStringLiteral("Language")));
        language->setCurrentIndex(1);
        auto *lowData = qobject_cast<QCheckBox *>(formField(window, QStringLiteral("Low data mode")));
        lowData->setChecked(true);
        QTest::mouseClick(buttonWithText(window, QStringLiteral("Diagnostics")), Qt::LeftButton);
        // The Close button must hide the window and leave the dialog result set to Accepted.
        QTest::mouseClick(buttonWithText(window, QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Accepted));

        // The page is switched while the window is hidden, so on reopening it must show Display
        // rather than Diagnostics.
        QTest::mouseClick(buttonWithText(window, QStringLiteral("Display")), Qt::LeftButton);
        window->close(); // the title bar's close
        // The pointer is still non-null only if closing did not delete the window.
        QVERIFY(window);
        QVERIFY(!window->isVisible());

        openLikeTheMainWindow(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(currentPageTitle(*window), QStringLiteral("Display"));
        QCOMPARE(checkedNavigation(*window), QStringList{QStringLiteral("Display")});
        // deviceName, language and lowData were fetched before the first close. Their values
        // holding here shows the same widgets were kept, not rebuilt.
        QCOMPARE(deviceName->text(), QStringLiteral("Front Desk"));
        QCOMPARE(language->currentText(), QStringLiteral("Hindi"));
        QVERIFY(lowData->isChecked());
    }

    void securityCenterKeepsItsStateAcrossClose()
    {
        QWidget owner;
        // Parented to owner for the same reason as the settings test, so the QPointer shows
        // whether Close deleted the window.
        QPointer<SecurityCenter> window = new SecurityCenter(&owner);
        openLikeTheMainWindow(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *logAll = childWithText<QCheckBox>(window, QStringLiteral("Log all sessions"));
        logAll->setChecked(false);
        QTest::mouseClick(buttonWithText(window, QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(window);
        QVERIFY(!window->isVisible());

        openLikeTheMainWindow(*window);
        QVERIFY(window->isVisible());
        // The unticked box is the same widget fetched before Close, so it must still be unticked
        // after reopening.
        QVERIFY(!logAll->isChecked());
    }

    // Buttons that only show where later features will live: clicking them
    // opens nothing, closes nothing and changes nothing shown.
    void placeholderButtonsDoNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("button");
        QTest::newRow("export") << "settings" << "Export debug bundle";
        QTest::newRow("enable unattended") << "security" << "Enable Unattended Access";
        QTest::newRow("review permissions") << "security" << "Review Session Permissions";
        QTest::newRow("upload") << "files" << "Upload";
        QTest::newRow("download") << "files" << "Download";
    }

    void placeholderButtonsDoNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, button);
        const std::unique_ptr<QDialog> window = makeWindow(kind);
        openLikeTheMainWindow(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Settings opens on General. Switching to Diagnostics first makes that page current before
        // the button is looked up.
        if (auto *settings = qobject_cast<SettingsWindow *>(window.get()))
            QTest::mouseClick(buttonWithText(settings, QStringLiteral("Diagnostics")), Qt::LeftButton);
        QAbstractButton *target = buttonWithText(window.get(), button);
        QVERIFY(target);
        // Hover and focus are what a click changes by itself; take them first.
        target->setFocus();
        QTest::mouseMove(target);
        // The short wait lets hover and focus repaints finish before the reference picture is
        // taken.
        QTest::qWait(50);
        const QImage before = window->grab().toImage();
        // A dialog opened by the click would raise this count.
        const int topLevels = QApplication::topLevelWidgets().size();

        QTest::mouseClick(target, Qt::LeftButton);
        QTest::qWait(50);

        QVERIFY(window->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
        // The images must match pixel for pixel, so any visible change after the click fails the
        // row.
        QCOMPARE(window->grab().toImage(), before);
    }

    void fileTransferTableStartsEmpty()
    {
        FileTransferWindow window;
        // The first table found is the one checked; it must exist before its rows and headers are
        // read.
        const auto *table = window.findChild<QTableWidget *>();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 0);
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        // The extra parentheses keep the commas inside the braces from splitting the macro
        // arguments.
        QCOMPARE(headers, (QStringList{"File", "Direction", "Status", "Progress"}));
        // The last column stretches to fill the width, and the row-number header is hidden.
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QVERIFY(table->verticalHeader()->isHidden());
        QVERIFY(childWithText<QLabel>(&window, QStringLiteral("Local Device")));
        QVERIFY(childWithText<QLabel>(&window, QStringLiteral("Remote Device")));
    }
};

// qExec runs every private slot in declaration order. It returns 0 only when all of them pass, and
// main turns any other value into 1.
int runSecondaryWindowsTest(int argc, char **argv)
{
    SecondaryWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "secondarywindowstest.moc"
