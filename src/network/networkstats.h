#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace mirel::network {

// One measurement of the link to the peer.
struct NetworkStats {
    qint32 roundTripMs = 0;
    qint32 jitterMs = 0;
    qint32 packetLossPermille = 0;
    qint32 bitrateKbps = 0;
};

} // namespace mirel::network

Q_DECLARE_METATYPE(mirel::network::NetworkStats)
