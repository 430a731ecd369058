#pragma once

#include "controllerfixture.h"
#include "serverprocess.h"

#include "core/sessioncontroller.h"
#include "ui/consent/incomingrequestdialog.h"
#include "ui/shell/mainwindow.h"
#include "ui/session/sessionwindow.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace mirel::hosttest {

// A host controller under a real main window and a viewer controller, both
// talking through the real server, in one process on the test's X server.
class HostAndViewer {
public:
    HostAndViewer()
    {
        server = std::make_unique<testsupport::ServerProcess>();
        if (!server->start()) {
            error = server->lastError();
            return;
        }
        testsupport::TestClient::pointClientAt(server->baseUrl().toString());
        host = std::make_unique<testsupport::TestClient>();
        viewer = std::make_unique<testsupport::TestClient>();
        ClientLog::initialize(logDir.path());
        host->startAndInitialize();
        viewer->startAndInitialize();
        window = std::make_unique<ui::MainWindow>(*host->controller);
        window->show();
    }
    ~HostAndViewer()
    {
        window.reset();
        viewer.reset();
        host.reset();
        server.reset();
        qunsetenv("CORVANE_SERVER_URL");
    }

    core::SessionController &hostController() const { return *host->controller; }
    core::SessionController &viewerController() const { return *viewer->controller; }

    bool ready() const
    {
        return error.isEmpty() && QTest::qWaitForWindowExposed(window.get())
               && QTest::qWaitFor([this] { return server->output().count("Device online.") >= 2; }, 10000);
    }

    // The viewer asks for the host; returns the consent dialog it opened there.
    ui::IncomingRequestDialog *viewerAsks() const
    {
        viewerController().requestOutgoingConnection(hostController().deviceId());
        ui::IncomingRequestDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = window->requestDialog()) != nullptr; }, 10000))
            return nullptr;
        return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }

    // The host accepts what the viewer asked for (control included) once
    // accepting works; true when both sides run the session.
    bool approveAsAsked() const
    {
        ui::IncomingRequestDialog *dialog = viewerAsks();
        if (!dialog)
            return false;
        auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
        if (!QTest::qWaitFor([accept] { return accept->isEnabled(); }, 3000))
            return false;
        QTest::mouseClick(accept, Qt::LeftButton);
        return QTest::qWaitFor([this] { return hostController().state() == core::SessionState::Connected
                                               && viewerController().state() == core::SessionState::Connected
                                               && window->hostWindow() && window->hostWindow()->isVisible(); },
                               10000);
    }

    QString error;
    std::unique_ptr<testsupport::ServerProcess> server;
    std::unique_ptr<testsupport::TestClient> host;
    std::unique_ptr<testsupport::TestClient> viewer;
    std::unique_ptr<ui::MainWindow> window;

private:
    QTemporaryDir logDir;
};

} // namespace mirel::hosttest
