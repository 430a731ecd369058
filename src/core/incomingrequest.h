#pragma once

#include "core/permissionset.h"

#include <QMetaType>
#include <QString>

namespace mirel::core {

// A support request waiting for the local user's answer.
struct IncomingRequest {
    QString sessionId;
    QString requesterDeviceId;
    QString requesterName;
    QString requesterDevice;
    QString region;
    QString sessionType;
    PermissionSet requestedPermissions;
    qint32 approvalMinutes = 10;
    // The requester's device key as the server sent it (Base64), and whether
    // it differs from the one kept from an earlier session with that ID.
    QString requesterPublicKey;
    bool keyChanged = false;
    // The viewer's signed session key (Base64), checked; empty when the
    // viewer offered none and the session would run unencrypted.
    QString viewerSessionKey;
    bool encrypted() const { return !viewerSessionKey.isEmpty(); }
    // The built-in demonstration request: nothing was sent by anyone.
    bool demonstration = false;
};

} // namespace mirel::core

Q_DECLARE_METATYPE(mirel::core::IncomingRequest)
