/*
 * Answers server-side questions about a signaling message's wire name: which kinds are listed,
 * which way a kind is relayed, whether it may arrive before device proof, its size limit, and how
 * to log it. Each answer starts from protocol::kindFromWireName, and an unknown name falls back to
 * a fixed kind. all() builds its list once, on first call.
 */
#include "signalingkinds.h"

#include "protocol/signalingkind.h"

namespace mirel::server::signalingkinds {

namespace {

using Kind = protocol::SignalingMessageType;

} // namespace

const QStringList &all()
{
    // Every kind but the server's own challenge.
    static const QStringList kinds = [] {
        QStringList names;
        for (const Kind kind : protocol::allKinds()) {
            if (kind != Kind::AuthChallenge)
                names.append(protocol::wireName(kind));
        }
        return names;
    }();
    return kinds;
}

std::optional<Direction> relayDirection(const QString &type)
{
    // An unknown name becomes AuthChallenge, which no case lists, so it yields nullopt.
    switch (protocol::kindFromWireName(type).value_or(Kind::AuthChallenge)) {
    case Kind::ScreenFrame:
        return Direction::HostToViewer;
    case Kind::InputEvent:
    case Kind::QualityModeUpdate:
        return Direction::ViewerToHost;
    case Kind::PermissionUpdate:
    case Kind::SessionEnded:
        return Direction::Either;
    default:
        return std::nullopt;
    }
}

bool allowedBeforeProof(const QString &type)
{
    const std::optional<Kind> kind = protocol::kindFromWireName(type);
    return kind == Kind::RegisterDevice || kind == Kind::Heartbeat;
}

qint64 maxBytes(const QString &type)
{
    return protocol::maxMessageBytes(protocol::kindFromWireName(type).value_or(Kind::Error));
}

QString forLog(const QString &type)
{
    return all().contains(type) ? type : QStringLiteral("unknown");
}

} // namespace mirel::server::signalingkinds
