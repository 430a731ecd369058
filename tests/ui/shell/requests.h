#pragma once

#include "fixture.h"

#include "core/permissionset.h"
#include "ui/consent/incomingrequestdialog.h"

#include <QJsonObject>
#include <QPushButton>

// Support requests handed to the main window's device by its recording
// server, and the consent dialogs they open.
namespace mirel::shelltest {

inline QJsonObject requestPayload(const QString &sessionId = QStringLiteral("s-42"),
                                  const core::PermissionSet &asked = core::defaultRequestedPermissions())
{
    return {{QStringLiteral("session_id"), sessionId},
            {QStringLiteral("viewer_device_id"), QStringLiteral("120455981")},
            {QStringLiteral("requester_name"), QStringLiteral("Priya Nair")},
            {QStringLiteral("requester_device"), QStringLiteral("PRIYA-LAPTOP")},
            {QStringLiteral("region"), QStringLiteral("Mumbai, IN")},
            {QStringLiteral("requested_permissions"), core::permissionsToJson(asked)}};
}

inline ui::IncomingRequestDialog *openDialog(const ShellFixture &fixture)
{
    ui::IncomingRequestDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = fixture.window->findChild<ui::IncomingRequestDialog *>()) != nullptr; },
                         5000))
        return nullptr;
    return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
}

// The server hands the device a support request; returns its consent dialog.
inline ui::IncomingRequestDialog *receiveRequest(ShellFixture &fixture, const QJsonObject &payload = requestPayload())
{
    if (!fixture.exposed() || !fixture.signalingUp())
        return nullptr;
    fixture.server.sendSignaling(QStringLiteral("incoming_request"), payload);
    return openDialog(fixture);
}

// Accept is clicked once it can be: it does nothing for a moment after the
// dialog appears.
inline bool clickAccept(ui::IncomingRequestDialog &dialog)
{
    auto *accept = dialog.findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
    if (!QTest::qWaitFor([accept] { return accept->isEnabled(); }, 3000))
        return false;
    QTest::mouseClick(accept, Qt::LeftButton);
    return true;
}

} // namespace mirel::shelltest
