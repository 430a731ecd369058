// Renders the main window (dashboard sections, a viewer session) and the host
// session window to PNGs for a visual check, into $CORVANE_GALLERY_DIR
// (default: the build's gallery/). The controller runs on a temporary profile
// against a recording server, so nothing leaves the machine.
#include "support/galleryshot.h"
#include "controllerfixture.h"
#include "core/recentdevices.h"
#include "ui/dashboard/connectionbar.h"
#include "ui/shell/homescreen.h"
#include "ui/shell/mainwindow.h"
#include "ui/session/sessionwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using mirel::core::RecentDevice;
using mirel::ui::HomeScreen;
using mirel::ui::MainWindow;

using mirel::testsupport::galleryDirectory;

namespace {

void save(QWidget &widget, const QString &name)
{
    QTest::qWait(50);
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path))
        qWarning("could not write %s", qPrintable(path));
}

void showSection(const HomeScreen &home, const QString &name)
{
    for (QAbstractButton *button : home.findChildren<QAbstractButton *>()) {
        if (button->text() == name)
            button->click();
    }
}

const QList<RecentDevice> recentDevices{
    {QStringLiteral("Priya's Laptop"), QStringLiteral("482913775"), true},
    {QStringLiteral("Front Desk"), QStringLiteral("120455981"), false},
    {QStringLiteral("Warehouse PC"), QStringLiteral("773140229"), true},
    {QStringLiteral("Build Server"), QStringLiteral("900100200"), true},
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("7.0.0"));
    QDir().mkpath(galleryDirectory());
    mirel::testsupport::ControllerFixture fixture;
    // Devices from an earlier run, as the controller restores them at start.
    fixture.start();
    fixture.config->setValue(QStringLiteral("recent.devices"),
                             mirel::core::recentDevicesToJson(recentDevices).toVariantList());
    mirel::core::SessionController &controller = *fixture.controller;
    controller.initialize();
    MainWindow window(controller);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    HomeScreen &home = *window.home();
    Q_EMIT controller.authStateChanged(true, QStringLiteral("ana.lima@corvane-support.example"), QStringLiteral("email"));

    save(window, QStringLiteral("shell_dashboard_news"));
    showSection(home, QStringLiteral("Favorites"));
    save(window, QStringLiteral("shell_dashboard_favorites"));
    showSection(home, QStringLiteral("Recent Sessions"));
    save(window, QStringLiteral("shell_dashboard_recent"));
    showSection(home, QStringLiteral("Invitations"));
    save(window, QStringLiteral("shell_dashboard_invitations"));
    window.resize(1160, 720);
    showSection(home, QStringLiteral("News"));
    save(window, QStringLiteral("shell_dashboard_narrow"));
    // A long status stays one elided line; a typed ID stays whole.
    home.setStatusText(QStringLiteral("Network issue: Connection refused by the server at 127.0.0.1:47800"));
    home.connectionBar()->input()->setText(QStringLiteral("661 337 256"));
    save(window, QStringLiteral("shell_dashboard_narrow_long_status"));
    home.connectionBar()->input()->clear();
    home.setStatusText(QStringLiteral("Ready"));
    window.resize(1365, 768);
    // What the viewer sees of the remote side: another device's dashboard.
    QTest::qWait(50);
    const QImage remoteDesktop = window.grab().toImage();

    Q_EMIT controller.outgoingConnectionRequested(QStringLiteral("482 913 775"));
    save(window, QStringLiteral("shell_session_waiting"));
    Q_EMIT controller.viewerSessionActivated(QStringLiteral("Priya's Laptop"));
    Q_EMIT controller.remoteControlPermissionChanged(true);
    Q_EMIT controller.remoteFrameUpdated(remoteDesktop);
    save(window, QStringLiteral("shell_session_frame"));
    home.sessionView()->setPausedState(true);
    save(window, QStringLiteral("shell_session_input_paused"));
    home.sessionView()->setPausedState(false);
    home.setLinkLost(true);
    save(window, QStringLiteral("shell_session_reconnecting"));
    home.setLinkLost(false);
    Q_EMIT controller.sessionDisconnected();

    Q_EMIT controller.hostSessionActivated(QStringLiteral("Corvane Support"));
    mirel::ui::SessionWindow *host = window.hostWindow();
    if (!host || !QTest::qWaitForWindowExposed(host))
        return 1;
    save(*host, QStringLiteral("shell_host_window"));
    // The approval's last minute, with the offer to extend it.
    Q_EMIT controller.approvalTimeChanged(42, true);
    Q_EMIT controller.remoteInputBlocked();
    save(*host, QStringLiteral("shell_host_window_last_minute"));
    return 0;
}
