#pragma once

#include "protocol/signalingkind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace mirel::network {

using protocol::SignalingMessageType;

// The wire name of a kind; "error" for codes outside the table.
QString messageTypeName(SignalingMessageType type);

struct SignalingMessage {
    SignalingMessageType type = SignalingMessageType::Error;
    QJsonObject payload;
    // Bytes opened from a sealed message beside its payload: a frame's
    // picture. Never on the wire itself, so empty in whatever was parsed.
    QByteArray attachment = {};
};

// {"type": name, "payload": {...}} as compact UTF-8 JSON.
QByteArray serializeSignalingMessage(const SignalingMessage &message);
// Nothing for anything that is not an object with a known, exactly spelled "type".
std::optional<SignalingMessage> parseSignalingMessage(const QByteArray &utf8);

} // namespace mirel::network

Q_DECLARE_METATYPE(mirel::network::SignalingMessage)
