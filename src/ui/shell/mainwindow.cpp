/*
 * Hosts the home screen in a frameless main window and wires it to the session controller in both
 * directions: home screen requests become controller calls, and controller signals update the home
 * screen, a separate host session window and dialogs. The constructor creates the home screen,
 * connects both directions, installs the local window guard and only then pulls the current state
 * from the controller. Incoming requests are shown in the dialog kept in openRequestDialog: a
 * request from the same device replaces its content, and any other closes it unanswered first.
 * Secondary windows are created on first use and reused.
 */
#include "ui/shell/mainwindow.h"

#include "core/recentdevices.h"
#include "core/sessioncontroller.h"
#include "ui/account/authdialog.h"
#include "ui/settings/filetransferwindow.h"
#include "ui/shell/homescreen.h"
#include "ui/consent/incomingrequestdialog.h"
#include "ui/shell/localwindowguard.h"
#include "ui/settings/securitycenter.h"
#include "ui/session/sessionwindow.h"
#include "ui/settings/settingswindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace mirel::ui {

using core::SessionController;

namespace {
// In milliseconds, as used by QTimer::singleShot after the initial state is shown.
constexpr int updateCheckDelayMs = 1500;
}

MainWindow::MainWindow(SessionController &controller, QWidget *parent)
    : QMainWindow(parent), controller(controller)
{
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1365, 768);
    setMinimumSize(1160, 720);
    // The window is frameless and translucent, so the home screen paints its own background and
    // title bar.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QMainWindow { background: transparent; }"));
    setWindowIcon(QApplication::windowIcon());
    homeScreen = new HomeScreen(this);
    setCentralWidget(homeScreen);
    // A window-scoped shortcut that makes the controller simulate an incoming request.
    auto *demo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")), this);
    demo->setContext(Qt::WindowShortcut);
    connect(demo, &QShortcut::activated, &controller, [&controller] { controller.simulateIncomingRequest(); });

    // The home screen must exist before these connections are made, since both connect to it.
    connectHomeRequests();
    connectControllerSignals();
    // The remote hand never operates this program's own windows.
    controller.setLocalWindowGuard(&wouldOperateOwnWindow);
    // Runs after the connections so that changes from here on are caught by the signals, while the
    // current values are read directly.
    showInitialState();
}

void MainWindow::connectHomeRequests()
{
    connect(homeScreen, &HomeScreen::copyIdRequested, this, [this] {
        QGuiApplication::clipboard()->setText(controller.deviceId());
        homeScreen->showToast(QStringLiteral("Device ID copied"));
    });
    connect(homeScreen, &HomeScreen::shareIdRequested, this, [this] {
        // Copies the id with a prefix for sharing, while copyIdRequested copies the bare id.
        QGuiApplication::clipboard()->setText(QStringLiteral("Corvane ID: %1").arg(controller.deviceId()));
        homeScreen->showToast(QStringLiteral("Share text copied"));
    });
    connect(homeScreen, &HomeScreen::showQrRequested, this, [this] {
        // Non-modal and deleted on close, so a repeated request opens a fresh box.
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("QR Code"),
                                    QStringLiteral("QR generation will be added in a later phase."), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(homeScreen, &HomeScreen::regenerateCodeRequested, this, [this] { controller.regenerateSupportCode(); });
    connect(homeScreen, &HomeScreen::connectRequested, this,
            [this](const QString &target) { controller.requestOutgoingConnection(target); });
    connect(homeScreen, &HomeScreen::sessionDisconnectRequested, this, [this] { controller.disconnectSession(); });
    connect(homeScreen, &HomeScreen::sessionInputEventRequested, this,
            [this](const input::InputEvent &event) { controller.sendInputEvent(event); });
    connect(homeScreen, &HomeScreen::sessionQualityModeChanged, this,
            [this](const QString &mode) { controller.setQualityMode(mode); });
    connect(homeScreen, &HomeScreen::settingsRequested, this, [this] { openSecondary(settingsWindow); });
    connect(homeScreen, &HomeScreen::fileTransferRequested, this, [this] { openSecondary(fileTransferWindow); });
    connect(homeScreen, &HomeScreen::unattendedAccessRequested, this, [this] { openSecondary(securityCenter); });
    connect(homeScreen, &HomeScreen::accountRequested, this, &MainWindow::openAccountDialog);
}

void MainWindow::connectControllerSignals()
{
    HomeScreen *home = homeScreen;
    connect(&controller, &SessionController::deviceIdentityChanged, home, &HomeScreen::setDeviceId);
    connect(&controller, &SessionController::supportCodeChanged, home,
            [home](const QString &code, const QString &) { home->setSupportCode(code); });
    connect(&controller, &SessionController::recentDevicesChanged, home, &HomeScreen::setRecentDevices);
    // Each state text goes to both the general status and the session status, and to the host
    // window when one exists.
    connect(&controller, &SessionController::stateChanged, this, [this](core::SessionState, const QString &text) {
        homeScreen->setStatusText(text);
        homeScreen->setSessionStatus(text);
        if (hostSessionWindow)
            hostSessionWindow->setStatusMessage(text);
    });
    connect(&controller, &SessionController::incomingRequestAvailable, this, &MainWindow::handleIncomingRequest);
    connect(&controller, &SessionController::incomingRequestClosed, this, &MainWindow::closeRequest);
    connect(&controller, &SessionController::approvalTimeChanged, this, [this](int secondsLeft, bool extensionOffered) {
        if (hostSessionWindow)
            hostSessionWindow->setApprovalTime(secondsLeft, extensionOffered);
    });
    connect(&controller, &SessionController::remoteInputBlocked, this, [this] {
        if (hostSessionWindow)
            hostSessionWindow->noteRemoteInputBlocked();
    });
    connect(&controller, &SessionController::signalingLinkChanged, home,
            [home](bool connected) { home->setLinkLost(!connected); });
    connect(&controller, &SessionController::outgoingConnectionRequested, home, &HomeScreen::beginOutgoingSession);
    connect(&controller, &SessionController::hostSessionActivated, this, &MainWindow::openHostSessionWindow);
    connect(&controller, &SessionController::viewerSessionActivated, home, &HomeScreen::activateViewerSession);
    // Connected after activateViewerSession, and Qt calls slots in connection order, so the
    // security details are set once the tab and peer are in place.
    connect(&controller, &SessionController::viewerSessionActivated, home, [this, home] {
        home->setSessionSecurity(controller.sessionCode(), controller.peerKeyFingerprint());
    });
    connect(&controller, &SessionController::remoteFrameUpdated, home, &HomeScreen::showRemoteFrame);
    connect(&controller, &SessionController::remoteControlPermissionChanged, home, &HomeScreen::setRemoteControlAllowed);
    // The host window is only closed, so openHostSessionWindow can reuse it.
    connect(&controller, &SessionController::sessionDisconnected, this, [this] {
        homeScreen->endSession();
        if (hostSessionWindow)
            hostSessionWindow->close();
    });
    connect(&controller, &SessionController::appUpdateAvailable, this, &MainWindow::showUpdateDialog);
    connect(&controller, &SessionController::authStateChanged, home, &HomeScreen::setAuthState);
    // The busy state set here is cleared by showAuthResult when the operation finishes.
    connect(&controller, &SessionController::authOperationStarted, home, [home] { home->setAuthBusy(true); });
    connect(&controller, &SessionController::authOperationFinished, this, &MainWindow::showAuthResult);
}

void MainWindow::showInitialState()
{
    homeScreen->setDeviceId(controller.deviceId());
    homeScreen->setSupportCode(controller.supportCode());
    homeScreen->setRecentDevices(controller.recentDevices());
    homeScreen->setStatusText(controller.statusText());
    homeScreen->setAuthState(controller.isSignedIn(), controller.authEmail(), controller.authProvider());
    QTimer::singleShot(updateCheckDelayMs, this, [this] { controller.checkForAppUpdate(); });
}

template <typename Window>
void MainWindow::openSecondary(Window *&member)
{
    // The member is passed by reference, so the window is created once with this window as parent
    // and the same instance is then shown, raised and activated each time.
    if (!member)
        member = new Window(this);
    member->show();
    member->raise();
    member->activateWindow();
}

void MainWindow::openAccountDialog()
{
    // Window-modal without a nested event loop: controller signals keep flowing.
    auto *dialog = new AuthDialog(&controller, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

IncomingRequestDialog *MainWindow::requestDialog() const
{
    return openRequestDialog;
}

// A further request from the device whose request is shown replaces it in
// the same dialog; the controller refuses requests from other devices while
// one is asked.
void MainWindow::handleIncomingRequest(const core::IncomingRequest &request)
{
    // Shown, but without the keyboard focus: keys typed elsewhere stay there.
    if (isMinimized())
        showNormal();
    raise();
    // Both ids are normalised before comparing; a shown id that is empty never matches, so that
    // request goes to a new dialog after the old one closes unanswered.
    if (openRequestDialog) {
        const QString shownDevice = core::normalizeDeviceId(openRequestDialog->requesterDeviceId());
        if (!shownDevice.isEmpty() && shownDevice == core::normalizeDeviceId(request.requesterDeviceId)) {
            openRequestDialog->replaceRequest(request);
            openRequestDialog->raise();
            return;
        }
        openRequestDialog->closeUnanswered();
    }
    openRequestDialogFor(request);
}

// The answer names the request the dialog shows at the moment of answering.
void MainWindow::openRequestDialogFor(const core::IncomingRequest &request)
{
    auto *dialog = new IncomingRequestDialog(request, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    openRequestDialog = dialog;
    // Accepted approves with the chosen permissions and minutes, Rejected refuses, and any other
    // result code sends nothing.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted)
            controller.approveIncomingRequest(dialog->requestSessionId(), dialog->selectedPermissions(),
                                              dialog->approvalMinutes());
        else if (result == QDialog::Rejected)
            controller.rejectIncomingRequest(dialog->requestSessionId());
    });
    dialog->show();
}

void MainWindow::closeRequest(const QString &requestSessionId, const QString &notice)
{
    // A report about another request than the one shown changes nothing here.
    if (openRequestDialog && openRequestDialog->requestSessionId() != requestSessionId)
        return;
    if (openRequestDialog)
        openRequestDialog->closeUnanswered();
    if (!notice.trimmed().isEmpty())
        homeScreen->showToast(notice);
}

void MainWindow::openHostSessionWindow(const QString &requesterName)
{
    // Called first so that the home screen's flags and status reflect hosting before the host
    // window opens.
    homeScreen->prepareHostSession();
    // The window is created and its signals are connected only once, so reopening it does not
    // duplicate the connections.
    if (!hostSessionWindow) {
        hostSessionWindow = new SessionWindow(this);
        // The viewer's keys go to the focused window: it must not be ours.
        hostSessionWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        hostSessionWindow->setWindowFlag(Qt::Window);
        connectHostSessionSignals();
    }
    hostSessionWindow->setSessionMode(1);
    hostSessionWindow->setPeerName(requesterName);
    hostSessionWindow->setSessionSecurity(controller.sessionCode(), controller.peerKeyFingerprint());
    hostSessionWindow->clearApprovalTime();
    hostSessionWindow->setStatusMessage(QStringLiteral("Connected"));
    hostSessionWindow->show();
    hostSessionWindow->raise();
}

void MainWindow::connectHostSessionSignals()
{
    connect(hostSessionWindow, &SessionWindow::disconnectRequested, this, [this] { controller.disconnectSession(); });
    connect(hostSessionWindow, &SessionWindow::pauseControlRequested, this,
            [this](bool paused) { controller.setControlPaused(paused); });
    connect(hostSessionWindow, &SessionWindow::fileTransferRequested, this,
            [this] { openSecondary(fileTransferWindow); });
    connect(hostSessionWindow, &SessionWindow::extendApprovalRequested, this, [this] { controller.extendApproval(); });
}

void MainWindow::showUpdateDialog(const QString &latestVersion, const QUrl &exeDownloadUrl, const QUrl &msiDownloadUrl)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvane Update Available"),
                                QStringLiteral("A newer version of Corvane is available."), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(QStringLiteral("You are using version %1.\nVersion %2 is ready on the server.")
                                .arg(QCoreApplication::applicationVersion(), latestVersion));
    // The version is the server's text: never markup.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    QPushButton *exe = nullptr;
    QPushButton *msi = nullptr;
    // A download button is added only for a valid, non-empty address; "Later" is always present
    // and does nothing when clicked.
    if (exeDownloadUrl.isValid() && !exeDownloadUrl.isEmpty())
        exe = box->addButton(QStringLiteral("Download EXE"), QMessageBox::AcceptRole);
    if (msiDownloadUrl.isValid() && !msiDownloadUrl.isEmpty())
        msi = box->addButton(QStringLiteral("Download MSI"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    // The button pointers and addresses are captured by value; a click on either download button
    // opens its address with the system's default handler.
    connect(box, &QMessageBox::buttonClicked, this, [exe, msi, exeDownloadUrl, msiDownloadUrl](QAbstractButton *clicked) {
        if (clicked && clicked == exe)
            QDesktopServices::openUrl(exeDownloadUrl);
        else if (clicked && clicked == msi)
            QDesktopServices::openUrl(msiDownloadUrl);
    });
    box->open();
}

void MainWindow::showAuthResult(bool success, const QString &message)
{
    // The busy state is cleared first so the account action shows the account or "Sign in" again;
    // a failure without a message still gets a generic toast, while a success without one shows
    // none.
    homeScreen->setAuthBusy(false);
    if (!message.trimmed().isEmpty())
        homeScreen->showToast(message);
    else if (!success)
        homeScreen->showToast(QStringLiteral("Sign-in could not be completed."));
}

} // namespace mirel::ui
