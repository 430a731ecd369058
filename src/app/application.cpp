/*
 * Runs the client's start-up. The constructor sets the application metadata, style, font and icon.
 * run either takes the service branch, or claims the single-instance guard and then loads the
 * configuration and the session controller through initialize. After that it shows the main window
 * and enters the event loop. Each failure stops before the window exists.
 */
#include "app/application.h"

#include "app/platformidentity.h"
#include "storage/clientlog.h"
#include "ui/style/brandart.h"
#include "ui/style/stylesheets.h"
#include "ui/shell/mainwindow.h"

#include <QMessageBox>
#include <QStyleFactory>

namespace mirel {

namespace {
const QString title = QStringLiteral("Corvane");
}

// Members are built in declaration order, so configStore, deviceIdentity and auditLog exist before
// pointers to them are handed on.
Application::Application(int &argc, char **argv)
    : QApplication(argc, argv),
      instanceGuard(QStringLiteral("CorvaneSingleton")),
      deviceIdentity(&configStore),
      sessionController(&configStore, &deviceIdentity, &auditLog)
{
    setApplicationName(QStringLiteral("Corvane"));
    setOrganizationName(QStringLiteral("Corvane"));
    setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ui::applyApplicationFont();
    setWindowIcon(ui::makeAppIcon(QSize(64, 64)));
}

Application::~Application()
{
    // The window is destroyed first, while the session controller it was built on still exists.
    mainWindow.reset();
}

int Application::run()
{
    // This branch is checked before the guard, so service mode never takes the guard.
    if (arguments().contains(QStringLiteral("--service")))
        return runServiceMode();

    instanceGuardCreated = instanceGuard.acquire();
    if (!instanceGuardCreated) {
        QMessageBox::information(nullptr, title, QStringLiteral("Corvane is already running."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        // A second copy is not treated as an error and exits with 0.
        return 0;
    }

    if (!initialize()) {
        QMessageBox::critical(nullptr, title,
                              QStringLiteral("Unable to start Corvane. See local logs for details."),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }
    mainWindow->show();
    return exec();
}

int Application::runServiceMode()
{
    ClientLog::info(QStringLiteral("service"),
                    QStringLiteral("Service mode was requested, but the service host is still a scaffold."));
    return 0;
}

bool Application::initialize()
{
    ClientLog::initialize(QString());
    ClientLog::info(QStringLiteral("app"), QStringLiteral("Application starting."));
    // A refused platform identity is only logged and does not stop start-up.
    if (!PlatformIdentity::apply())
        ClientLog::warning(QStringLiteral("app"), QStringLiteral("Unable to set the Windows AppUserModelID."));
    if (!configStore.load())
        return false;
    if (!sessionController.initialize())
        return false;
    mainWindow = std::make_unique<ui::MainWindow>(sessionController);
    return true;
}

} // namespace mirel
