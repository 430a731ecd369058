/*
 * Builds a small window of three mouse-selectable labels for the controller's device id, support
 * code and status, and keeps them current. Each label is filled once from the controller's getters
 * here and then rewritten by the controller's change signals.
 */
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
    auto addLabel = [this, layout](const QString &objectName) {
        auto *label = new QLabel(this);
        label->setObjectName(objectName);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        return label;
    };
    QLabel *idLabel = addLabel(QStringLiteral("deviceIdLabel"));
    QLabel *codeLabel = addLabel(QStringLiteral("supportCodeLabel"));
    QLabel *statusLabel = addLabel(QStringLiteral("statusLabel"));

    // The getters seed the labels because the connections below fire only on later changes.
    idLabel->setText(controller->deviceId());
    codeLabel->setText(controller->supportCode());
    statusLabel->setText(controller->statusText());
    connect(controller, &core::SessionController::deviceIdentityChanged, idLabel, &QLabel::setText);
    // The label shows the code and its expiry with two spaces between, e.g. code "123" and expiry
    // "5 min" give "123  (5 min)". Using the label as context ends the connection when the label
    // is destroyed.
    connect(controller, &core::SessionController::supportCodeChanged, codeLabel,
            [codeLabel](const QString &code, const QString &expiry) {
                codeLabel->setText(QStringLiteral("%1  (%2)").arg(code, expiry));
            });
    connect(controller, &core::SessionController::stateChanged, statusLabel,
            [statusLabel](core::SessionState, const QString &text) { statusLabel->setText(text); });
    resize(480, 200);
}

} // namespace mirel::ui
