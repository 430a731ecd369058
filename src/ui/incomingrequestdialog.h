#pragma once

#include "core/incomingrequest.h"
#include "core/permissionset.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QFrame;

namespace mirel::ui {

// The consent screen for a support request: who asks, from where, and which
// of the five permissions to grant. exec() returns Accepted only for the accept
// button; Escape, Reject and closing the window reject.
class IncomingRequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit IncomingRequestDialog(const core::IncomingRequest &request,
                                   QWidget *parent = nullptr);

    qint32 approvalMinutes() const;
    // Exactly the five boxes' checked states at the time of the call.
    core::PermissionSet selectedPermissions() const;

private:
    QFrame *buildIdentityCard(const core::IncomingRequest &request);
    QFrame *buildPermissionsPanel(const core::PermissionSet &requested);
    QFrame *buildDecisionPanel(bool fileTransferRequested);
    void makeAcceptTheDefault();
    void fitInitialSize();

    // Indexed by core::Permission: view screen, control input, clipboard,
    // file transfer, system audio.
    std::array<QCheckBox *, 5> permissionBoxes{};
    qint32 minutes;
};

} // namespace mirel::ui
