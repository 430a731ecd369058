/*
 * Declares the main window, which shows identity and status taken from the session controller it
 * is handed.
 */
#pragma once

#include <QWidget>

namespace mirel::core {
class SessionController;
}

namespace mirel::ui {

// The application's main window.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(core::SessionController *controller, QWidget *parent = nullptr);

private:
    core::SessionController *controller;
};

} // namespace mirel::ui
