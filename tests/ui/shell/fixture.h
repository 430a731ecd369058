#pragma once

#include "controllerfixture.h"
#include "support/shelllookup.h"
#include "ui/shell/mainwindow.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace mirel::shelltest {

// A main window on a real controller whose server is a recording one on
// loopback; the window is built and shown at once, as the application does.
class ShellFixture : public testsupport::ControllerFixture {
public:
    ShellFixture()
    {
        startAndInitialize();
        sinceBuilt.start();
        window = std::make_unique<ui::MainWindow>(*controller);
        window->show();
    }

    ui::HomeScreen &home() const { return *window->home(); }
    bool exposed() const { return QTest::qWaitForWindowExposed(window.get()); }
    bool active() const
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // Signaling is up once the device has announced itself on it.
    bool signalingUp() const
    {
        return QTest::qWaitFor([this] { return !server.framesOfType(QStringLiteral("register_device")).isEmpty(); },
                               5000);
    }

    QElapsedTimer sinceBuilt;
    std::unique_ptr<ui::MainWindow> window;
};

// The children of the window that are of the given class, by class name.
inline QList<QWidget *> childrenOfClass(const QWidget &root, const char *className)
{
    QList<QWidget *> found;
    for (QWidget *child : root.findChildren<QWidget *>()) {
        if (child->inherits(className))
            found << child;
    }
    return found;
}

} // namespace mirel::shelltest
