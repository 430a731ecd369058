#include "network/signalingmessage.h"

#include <QJsonDocument>
#include <QStringList>

namespace mirel::network {

namespace {

// Wire names in code order; the index of a name is its code.
const QStringList &wireNames()
{
    static const QStringList names = {
        QStringLiteral("register_device"),
        QStringLiteral("heartbeat"),
        QStringLiteral("generate_one_time_code"),
        QStringLiteral("connect_request"),
        QStringLiteral("incoming_request"),
        QStringLiteral("accept_request"),
        QStringLiteral("reject_request"),
        QStringLiteral("permission_update"),
        QStringLiteral("webrtc_offer"),
        QStringLiteral("webrtc_answer"),
        QStringLiteral("ice_candidate"),
        QStringLiteral("session_started"),
        QStringLiteral("session_ended"),
        QStringLiteral("screen_frame"),
        QStringLiteral("input_event"),
        QStringLiteral("quality_mode_update"),
        QStringLiteral("error"),
        QStringLiteral("auth_challenge"),
    };
    return names;
}

void registerSignalingMessageType()
{
    qRegisterMetaType<SignalingMessage>("mirel::network::SignalingMessage");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerSignalingMessageType)

QString messageTypeName(SignalingMessageType type)
{
    const auto code = static_cast<qint32>(type);
    if (code < 0 || code >= wireNames().size())
        return QStringLiteral("error");
    return wireNames().at(code);
}

QByteArray serializeSignalingMessage(const SignalingMessage &message)
{
    const QJsonObject envelope{{QStringLiteral("type"), messageTypeName(message.type)},
                               {QStringLiteral("payload"), message.payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

std::optional<SignalingMessage> parseSignalingMessage(const QByteArray &utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    const QJsonObject envelope = document.object();
    const qsizetype code = wireNames().indexOf(envelope.value(QStringLiteral("type")).toString());
    if (code < 0)
        return std::nullopt;
    return SignalingMessage{static_cast<SignalingMessageType>(code),
                            envelope.value(QStringLiteral("payload")).toObject()};
}

} // namespace mirel::network
