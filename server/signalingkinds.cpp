#include "signalingkinds.h"

namespace mirel::server::signalingkinds {

const QStringList &all()
{
    static const QStringList kinds = {
        QStringLiteral("register_device"), QStringLiteral("heartbeat"),
        QStringLiteral("generate_one_time_code"), QStringLiteral("connect_request"),
        QStringLiteral("incoming_request"), QStringLiteral("accept_request"),
        QStringLiteral("reject_request"), QStringLiteral("permission_update"),
        QStringLiteral("webrtc_offer"), QStringLiteral("webrtc_answer"),
        QStringLiteral("ice_candidate"), QStringLiteral("session_started"),
        QStringLiteral("session_ended"), QStringLiteral("screen_frame"),
        QStringLiteral("input_event"), QStringLiteral("quality_mode_update"),
        QStringLiteral("error"),
    };
    return kinds;
}

std::optional<Direction> relayDirection(const QString &type)
{
    if (type == QLatin1String("screen_frame"))
        return Direction::HostToViewer;
    if (type == QLatin1String("input_event") || type == QLatin1String("quality_mode_update"))
        return Direction::ViewerToHost;
    if (type == QLatin1String("permission_update") || type == QLatin1String("session_ended"))
        return Direction::Either;
    return std::nullopt;
}

bool allowedBeforeProof(const QString &type)
{
    return type == QLatin1String("register_device") || type == QLatin1String("heartbeat");
}

qint64 maxBytes(const QString &type)
{
    return type == QLatin1String("screen_frame") ? maxFrameBytes : maxControlBytes;
}

QString forLog(const QString &type)
{
    return all().contains(type) ? type : QStringLiteral("unknown");
}

} // namespace mirel::server::signalingkinds
