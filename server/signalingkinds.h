#pragma once

#include "protocol/signalingkind.h"

#include <QString>
#include <QStringList>

#include <optional>

// What each kind of the signaling envelope may be: who sends it, which way it
// is relayed and how large it may be.
namespace mirel::server {
using protocol::SignalingMessageType;
}

namespace mirel::server::signalingkinds {

inline constexpr qint64 maxControlBytes = protocol::maxControlMessageBytes;
inline constexpr qint64 maxFrameBytes = protocol::maxFrameMessageBytes;

enum class Direction { HostToViewer, ViewerToHost, Either };

// The seventeen kinds.
const QStringList &all();
// The kinds relayed between the parties of a session, and which way.
std::optional<Direction> relayDirection(const QString &type);
// The only kinds a link may send before it has proven its device.
bool allowedBeforeProof(const QString &type);
qint64 maxBytes(const QString &type);
// The kind as the log may show it: peer text only when it is one of ours.
QString forLog(const QString &type);

} // namespace mirel::server::signalingkinds
