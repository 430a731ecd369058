#pragma once

#include "core/incomingrequest.h"
#include "core/permissionset.h"
#include "core/sessionkeyexchange.h"
#include "core/sessionsecurity.h"
#include "core/sessionstate.h"
#include "network/signalingmessage.h"

#include <QString>
#include <optional>

namespace mirel::core {

// The viewer's own request for a session, from the ask until the answer.
struct OutgoingRequest {
    QString target;
    QString sessionId;
    QString hostDeviceId;
    // Counts requests, so a late reply to an abandoned one is known.
    quint64 attempt = 0;
    // The key this request offered; the host's answer must be signed over it.
    std::optional<OwnKeyOffer> keyOffer;
    // The host's answer when it overtook the server's reply to the request
    // (they travel apart); looked at again once that reply names the session.
    std::optional<network::SignalingMessage> earlyAnswer;
};

// The session this device takes part in and the requests that may lead to
// one, on either side.
struct CurrentSession {
    SessionState state = SessionState::Disconnected;
    bool hosting = false;
    QString id;
    QString peerName;
    QString peerDeviceId;
    PermissionSet permissions;
    OutgoingRequest outgoing;
    // The request this host's user is asked about.
    std::optional<IncomingRequest> incoming;
    // Set once the user answered the incoming request, until the server did.
    bool answeringIncoming = false;
    // Whether the user was told that remote input aimed at this program's
    // own windows is dropped; once per session.
    bool inputBlockNoted = false;
    // Set once both sides' keys are agreed: private messages travel sealed.
    std::optional<SessionSecurity> security;
    // Agreed to run in the clear, because the peer cannot encrypt and the
    // local setting allows it.
    bool unencrypted = false;

    // Forgets the peer and the outgoing request; a reply still on its way
    // to that request no longer matches its attempt.
    void forgetPeerAndRequest()
    {
        outgoing.target.clear();
        outgoing.sessionId.clear();
        outgoing.hostDeviceId.clear();
        peerName.clear();
        id.clear();
        peerDeviceId.clear();
        hosting = false;
        ++outgoing.attempt;
        outgoing.earlyAnswer.reset();
        outgoing.keyOffer.reset();
        security.reset();
        unencrypted = false;
    }
};

} // namespace mirel::core
