// Renders the consent dialog and the secondary windows to PNG files for a
// visual check, into $CORVANE_GALLERY_DIR (default: the build's gallery/).
#include "core/incomingrequest.h"
#include "ui/filetransferwindow.h"
#include "ui/incomingrequestdialog.h"
#include "ui/securitycenter.h"
#include "ui/settingswindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

using namespace mirel;

namespace {

// The variable is read on every call; when it is unset or empty the compile-time default is used,
// so main's mkpath and every save agree on one folder.
QString galleryDirectory()
{
    const QString configured = qEnvironmentVariable("CORVANE_GALLERY_DIR");
    return configured.isEmpty() ? QStringLiteral(CORVANE_DEFAULT_GALLERY_DIR) : configured;
}

// Shows the widget, waits until the window system exposes it and then 50 ms more for pending
// events and painting, and grabs only the widget's own pixels into <name>.png. The printed line
// says wrote or FAILED with the path. Hiding afterwards lets the same widget be shown again for
// the next shot.
bool save(QWidget &widget, const QString &name)
{
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget);
    QTest::qWait(50);
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    widget.hide();
    return saved;
}

// The whole scrolling content, not only what fits in the window.
bool saveScrollContent(QWidget &window, const QString &name)
{
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // The inner widget of the window's QScrollArea is grabbed at its own full size, so the image
    // holds everything the viewport would scroll through.
    QWidget *content = window.findChild<QScrollArea *>()->widget();
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    const bool saved = content->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    window.hide();
    return saved;
}

// A request with every text field filled and each permission entry set to true, for the dialog's
// fullest layout.
core::IncomingRequest everythingRequest()
{
    core::IncomingRequest request;
    request.requesterDeviceId = QStringLiteral("482913775");
    request.requesterName = QStringLiteral("Priya Nair");
    request.requesterDevice = QStringLiteral("PRIYA-LAPTOP");
    request.region = QStringLiteral("Mumbai, IN");
    request.sessionType = QStringLiteral("Quick Support");
    request.requestedPermissions = {true, true, true, true, true};
    request.approvalMinutes = 15;
    return request;
}

// Compares whole button texts exactly and clicks every match, not just the first; the settings
// pages below are reached by their labels this way.
void clickText(QWidget &root, const QString &text)
{
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            button->click();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // mkpath also creates missing parent folders and succeeds when the folder already exists; its
    // result is not checked, so a folder that cannot be made shows up as FAILED lines from save.
    QDir().mkpath(galleryDirectory());
    bool ok = true;

    {
        // A default-constructed request with only the default permissions gives the baseline look
        // of the dialog.
        core::IncomingRequest request;
        request.requestedPermissions = core::defaultRequestedPermissions();
        ui::IncomingRequestDialog dialog(request);
        ok &= save(dialog, QStringLiteral("incoming-request-default"));
    }
    {
        ui::IncomingRequestDialog dialog(everythingRequest());
        ok &= save(dialog, QStringLiteral("incoming-request-everything"));
        // The saved name records tab index 1 as the file-transfer tab.
        dialog.findChild<QTabWidget *>()->setCurrentIndex(1);
        ok &= save(dialog, QStringLiteral("incoming-request-file-transfer-tab"));
    }
    {
        // What a requester may write: markup, and far more than fits.
        core::IncomingRequest request = everythingRequest();
        // Markup and overlong texts show how the dialog lays out whatever a requester sends.
        request.requesterName = QStringLiteral(R"(<b style="color:red;font-size:40px">Bank Fraud Dept.</b>)");
        request.requesterDevice = QStringLiteral("OFFICIAL-SECURITY-VERIFICATION-WORKSTATION-").repeated(4);
        request.region = QStringLiteral("Head Office, Compliance and Account Protection Unit, ").repeated(3);
        ui::IncomingRequestDialog dialog(request);
        ok &= save(dialog, QStringLiteral("incoming-request-hostile-texts"));
        // The open dialog receives a new request with a different sessionId through
        // replaceRequest, and the second shot shows it after the swap without a new dialog.
        request.requesterName = QStringLiteral("security-team-account-verification@example-helpdesk.com");
        request.sessionId = QStringLiteral("s-2");
        dialog.replaceRequest(request);
        ok &= save(dialog, QStringLiteral("incoming-request-replaced"));
    }
    {
        ui::SettingsWindow settings;
        const QString pages[] = {QStringLiteral("General"),       QStringLiteral("Security"),
                                 QStringLiteral("Connection"),    QStringLiteral("Display"),
                                 QStringLiteral("File Transfer"), QStringLiteral("Diagnostics")};
        for (const QString &page : pages) {
            clickText(settings, page);
            // Lower case with spaces as dashes: "File Transfer" becomes settings-file-transfer.
            ok &= save(settings, QStringLiteral("settings-") + page.toLower().replace(' ', '-'));
        }
    }
    {
        ui::SecurityCenter security;
        ok &= save(security, QStringLiteral("security-center"));
        // The window-sized view is saved first, then the whole scroll content.
        ok &= saveScrollContent(security, QStringLiteral("security-center-full"));
    }
    {
        ui::FileTransferWindow files;
        ok &= save(files, QStringLiteral("file-transfer"));
    }
    return ok ? 0 : 1;
}
