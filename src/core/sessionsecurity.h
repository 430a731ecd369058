#pragma once

#include "network/signalingmessage.h"
#include "protocol/e2e/role.h"
#include "protocol/e2e/sessioncipher.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace mirel::protocol::e2e {
class EphemeralKey;
}

namespace mirel::core {

// An encrypted session once both keys are agreed: seals what this side sends
// and opens what the peer sent, and holds what the session window shows so
// the two users can compare (the session code, the peer's key fingerprint).
//
// A private message travels as {"session_id": id, "sealed": Base64 of the
// sealed plaintext}; everything else stays readable. The plaintext is the
// compact JSON of the plain payload. A frame's is that JSON without its
// picture, one NUL byte, then the raw JPEG: the picture is Base64-encoded
// and parsed once on its way, not a second time as JSON text. Compact JSON
// never holds a raw NUL, so the first one splits.
class SessionSecurity {
public:
    // Nothing when the peer's key is not a point or the session id is empty.
    static std::optional<SessionSecurity> establish(const protocol::e2e::EphemeralKey &local,
                                                    protocol::e2e::Role role, const QString &peerKey,
                                                    const QString &sessionId, const QString &peerDeviceKey);

    const QString &sessionCode() const { return code; }
    const QString &peerFingerprint() const { return fingerprint; }

    // The payload to send for a private kind, with a frame's picture as its
    // attachment; nothing when it cannot be sealed (a frame without a
    // picture or another kind with one, over the kind's limit once sealed,
    // or the counter spent).
    std::optional<QJsonObject> seal(network::SignalingMessageType kind, const QJsonObject &payload,
                                    const QByteArray &attachment = {});

    struct Opened {
        std::optional<QJsonObject> payload;
        QByteArray attachment; // a frame's picture
        QString dropReason;    // set exactly when there is no payload
    };
    // The plain payload of a private kind, and a frame's picture. Dropped:
    // anything not sealed, over the kind's limit, not authentic, repeated or
    // out of order, whose inner session differs, or a frame without its
    // picture.
    Opened open(network::SignalingMessageType kind, const QJsonObject &payload);

private:
    Opened readPlaintext(network::SignalingMessageType kind, const QByteArray &plain) const;

    SessionSecurity(protocol::e2e::SessionCipher cipher, QString sessionId, QString code, QString fingerprint);

    protocol::e2e::SessionCipher cipher;
    QString sessionId;
    QString code;
    QString fingerprint;
};

} // namespace mirel::core
