#pragma once

#include "core/incomingrequest.h"
#include "core/permissionset.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <array>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace mirel::ui {

class PeerTextLabel;

// The consent screen for a support request: who asks, from which device and
// where, and which of the five permissions to grant. It answers exactly the
// request it shows now (requestSessionId()). It appears without taking the
// keyboard focus, and accepting does nothing during the first acceptDelayMs
// after it appears or after the request it shows was replaced, so a key or
// click meant for something else cannot grant access. exec() returns
// Accepted only for the accept button (or Enter once accepting works);
// Escape, Reject and closing the window reject; closeUnanswered() ends it
// with Unanswered.
class IncomingRequestDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int acceptDelayMs = 1000;
    // The result when the dialog was closed without an answer.
    static constexpr int Unanswered = 2;

    explicit IncomingRequestDialog(const core::IncomingRequest &request,
                                   QWidget *parent = nullptr);

    QString requestSessionId() const { return sessionId; }
    QString requesterDeviceId() const { return deviceId; }
    qint32 approvalMinutes() const;
    // Exactly the five boxes' checked states at the time of the call.
    core::PermissionSet selectedPermissions() const;
    bool isAcceptArmed() const { return acceptArmed; }

    // The same device asked again: the dialog now shows and answers the newer
    // request, says so, and accepting waits again.
    void replaceRequest(const core::IncomingRequest &request);
    // The request is gone (withdrawn): close without answering it.
    void closeUnanswered();

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QFrame *buildIdentityCard();
    QFrame *buildPermissionsPanel();
    QFrame *buildDecisionPanel();
    void showRequest(const core::IncomingRequest &request);
    void makeAcceptTheDefault();
    void disarmAccept();
    void startArming();
    void armAccept();
    void fitInitialSize();

    QString sessionId;
    QString deviceId;
    qint32 minutes;
    bool acceptArmed = false;
    QDeadlineTimer armDeadline;
    QTimer armTimer;

    PeerTextLabel *titleLabel = nullptr;
    PeerTextLabel *deviceIdLabel = nullptr;
    PeerTextLabel *bodyLabel = nullptr;
    PeerTextLabel *metaLabel = nullptr;
    QLabel *fileTransferNotice = nullptr;
    QLabel *replacementNote = nullptr;
    QLabel *keyChangedWarning = nullptr;
    QLabel *unencryptedNotice = nullptr;
    QPushButton *acceptButton = nullptr;
    // Indexed by core::Permission: view screen, control input, clipboard,
    // file transfer, system audio.
    std::array<QCheckBox *, 5> permissionBoxes{};
};

} // namespace mirel::ui
