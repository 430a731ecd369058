#pragma once

#include "core/incomingrequest.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

namespace mirel::core {
class SessionController;
}

namespace mirel::ui {

class FileTransferWindow;
class HomeScreen;
class IncomingRequestDialog;
class SecurityCenter;
class SessionWindow;
class SettingsWindow;

// The frameless main window: the switchboard between the home screen, the
// secondary windows and dialogs, and the session controller. It holds no
// session logic of its own.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(core::SessionController &controller, QWidget *parent = nullptr);

    HomeScreen *home() const { return homeScreen; }
    SessionWindow *hostWindow() const { return hostSessionWindow; }
    // The consent dialog of the request asked now, if any.
    IncomingRequestDialog *requestDialog() const;

private:
    void connectHomeRequests();
    void connectControllerSignals();
    void showInitialState();
    template <typename Window>
    void openSecondary(Window *&member);
    void openAccountDialog();
    void handleIncomingRequest(const core::IncomingRequest &request);
    void openRequestDialogFor(const core::IncomingRequest &request);
    void closeRequest(const QString &requestSessionId, const QString &notice);
    void connectHostSessionSignals();
    void openHostSessionWindow(const QString &requesterName);
    void showUpdateDialog(const QString &latestVersion, const QUrl &exeDownloadUrl, const QUrl &msiDownloadUrl);
    void showAuthResult(bool success, const QString &message);

    core::SessionController &controller;
    HomeScreen *homeScreen = nullptr;
    SettingsWindow *settingsWindow = nullptr;
    FileTransferWindow *fileTransferWindow = nullptr;
    SecurityCenter *securityCenter = nullptr;
    SessionWindow *hostSessionWindow = nullptr;
    QPointer<IncomingRequestDialog> openRequestDialog;
};

} // namespace mirel::ui
