#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace mirel::network {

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

// The wire name of a kind; "error" for codes outside the table.
QString messageTypeName(SignalingMessageType type);

struct SignalingMessage {
    SignalingMessageType type = SignalingMessageType::Error;
    QJsonObject payload;
};

// {"type": name, "payload": {...}} as compact UTF-8 JSON.
QByteArray serializeSignalingMessage(const SignalingMessage &message);
// Nothing for anything that is not an object with a known, exactly spelled "type".
std::optional<SignalingMessage> parseSignalingMessage(const QByteArray &utf8);

} // namespace mirel::network

Q_DECLARE_METATYPE(mirel::network::SignalingMessage)
