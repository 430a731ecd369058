/*
 * Maps signaling kinds to wire names and back through one static list whose positions are the enum
 * codes, so a new kind's name must sit at its code's position. allKinds is built from the list's
 * length, and maxMessageBytes picks between the frame limit and the control limit.
 */
#include "protocol/signalingkind.h"

#include <QStringList>

namespace mirel::protocol {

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

} // namespace

const QList<SignalingMessageType> &allKinds()
{
    // Built once, on the first call; it grows with the name table, so every code from 0 to 17
    // appears.
    static const QList<SignalingMessageType> kinds = [] {
        QList<SignalingMessageType> list;
        for (qsizetype code = 0; code < wireNames().size(); ++code)
            list.append(static_cast<SignalingMessageType>(code));
        return list;
    }();
    return kinds;
}

QString wireName(SignalingMessageType type)
{
    const auto code = static_cast<qint32>(type);
    // An out-of-range code, e.g. 99 cast to the enum, falls back to "error" through a recursive
    // call with a code that is in the table.
    if (code < 0 || code >= wireNames().size())
        return wireName(SignalingMessageType::Error);
    return wireNames().at(code);
}

qint64 maxMessageBytes(SignalingMessageType type)
{
    return type == SignalingMessageType::ScreenFrame ? maxFrameMessageBytes : maxControlMessageBytes;
}

std::optional<SignalingMessageType> kindFromWireName(const QString &name)
{
    // indexOf compares exactly, so a name that differs in case or spacing gives nothing.
    const qsizetype code = wireNames().indexOf(name);
    if (code < 0)
        return std::nullopt;
    return static_cast<SignalingMessageType>(code);
}

} // namespace mirel::protocol
