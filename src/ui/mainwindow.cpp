#include "ui/mainwindow.h"

#include "core/sessioncontroller.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirel::ui {

MainWindow::MainWindow(core::SessionController *controller, QWidget *parent)
    : QWidget(parent), controller(controller)
{
    setWindowTitle(QStringLiteral("Corvane"));
    auto *layout = new QVBoxLayout(this);
    auto *idLabel = new QLabel(controller->deviceId(), this);
    idLabel->setObjectName(QStringLiteral("deviceIdLabel"));
    idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(idLabel);
    resize(480, 200);
}

} // namespace mirel::ui
