#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace mirel::protocol {

// The kinds of signaling messages; the codes are part of the contract.
enum class SignalingMessageType : qint32 {
    RegisterDevice = 0,
    Heartbeat = 1,
    GenerateOneTimeCode = 2,
    ConnectRequest = 3,
    IncomingRequest = 4,
    AcceptRequest = 5,
    RejectRequest = 6,
    PermissionUpdate = 7,
    WebRtcOffer = 8,
    WebRtcAnswer = 9,
    IceCandidate = 10,
    SessionStarted = 11,
    SessionEnded = 12,
    ScreenFrame = 13,
    InputEvent = 14,
    QualityModeUpdate = 15,
    Error = 16,
    // Sent by the server right after the upgrade: the nonce a link signs.
    AuthChallenge = 17,
};

// Screen frames may be up to 16 MiB; everything else (control messages) up
// to 64 KiB.
inline constexpr qint64 maxControlMessageBytes = 64 * 1024;
inline constexpr qint64 maxFrameMessageBytes = 16 * 1024 * 1024;

// The largest message of the kind, as sent and as relayed.
qint64 maxMessageBytes(SignalingMessageType type);

// Every kind, in code order.
const QList<SignalingMessageType> &allKinds();

// The kind's name on the wire ("register_device", ...); "error" for codes
// outside the table.
QString wireName(SignalingMessageType type);

// The kind of an exactly spelled wire name; nothing for anything else.
std::optional<SignalingMessageType> kindFromWireName(const QString &name);

} // namespace mirel::protocol
