/*
 * Declares the client's application object, which holds the guard, configuration, identity, audit
 * log, session controller and main window.
 */
#pragma once

#include "app/singleinstanceguard.h"
#include "core/sessioncontroller.h"
#include "storage/auditlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

#include <QApplication>
#include <memory>

namespace mirel::ui {
class MainWindow;
}

namespace mirel {

// Owns every long-lived object of the client and runs the start-up sequence.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    int run();

private:
    bool initialize();
    static int runServiceMode();

    SingleInstanceGuard instanceGuard;
    bool instanceGuardCreated = false;
    // Declared before deviceIdentity and sessionController, which receive pointers to it when they
    // are built; moving it below them would hand them an unbuilt object.
    ConfigStore configStore;
    DeviceIdentity deviceIdentity;
    AuditLog auditLog;
    core::SessionController sessionController;
    std::unique_ptr<ui::MainWindow> mainWindow;
};

} // namespace mirel
