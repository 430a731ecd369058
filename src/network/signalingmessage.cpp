/*
 * Converts signaling messages to and from a compact JSON envelope holding a type name and a
 * payload object, and registers the message type with Qt at load time. The attachment field is
 * neither written nor read here, so it never crosses the wire.
 */
#include "network/signalingmessage.h"

#include "protocol/wiremembers.h"

#include <QJsonDocument>

namespace mirel::network {

namespace {

void registerSignalingMessageType()
{
    qRegisterMetaType<SignalingMessage>("mirel::network::SignalingMessage");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerSignalingMessageType)

QString messageTypeName(SignalingMessageType type)
{
    return protocol::wireName(type);
}

QByteArray serializeSignalingMessage(const SignalingMessage &message)
{
    const QJsonObject envelope{{protocol::member::type, messageTypeName(message.type)},
                               {protocol::member::payload, message.payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

std::optional<SignalingMessage> parseSignalingMessage(const QByteArray &utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    // Malformed JSON and valid JSON whose top level is an array or scalar both yield nothing.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    const QJsonObject envelope = document.object();
    // A missing or non-string type reads as an empty name and goes through the same lookup as any
    // other.
    const std::optional<SignalingMessageType> type =
        protocol::kindFromWireName(envelope.value(protocol::member::type).toString());
    if (!type)
        return std::nullopt;
    // A missing or non-object payload becomes an empty object instead of failing the parse.
    return SignalingMessage{*type, envelope.value(protocol::member::payload).toObject()};
}

} // namespace mirel::network
