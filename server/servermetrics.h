#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>

namespace mirel::server {

// What a monitoring system scrapes from "/metrics", in Prometheus' text
// format: counters since the server started, the relay's latency, and the
// gauges the hub reports at scrape time. Kinds are labelled only by the
// names the protocol knows, so no peer text reaches a label and the number
// of series stays fixed.
class ServerMetrics
{
public:
    struct Gauges {
        qint64 links = 0;           // open signaling links, proven or not
        qint64 verifiedDevices = 0; // devices online with a proven link
        qint64 activeSessions = 0;
    };

    // Upper bounds of the relay-latency buckets, in seconds: from well under
    // a millisecond (one instance) to a second (a stalled one).
    static constexpr std::array<double, 11> latencyBounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                          0.01,   0.025,   0.05,   0.25,  1.0};

    // A message passed on to its recipient, latencyNs after it arrived.
    void countRelayed(const QString &kind, qint64 latencyNs);
    // A message not passed on (refused, or its recipient away or behind).
    void countDropped(const QString &kind);

    QByteArray exposition(const Gauges &gauges) const;

private:
    QMap<QString, qint64> relayedByKind;
    QMap<QString, qint64> droppedByKind;
    std::array<qint64, latencyBounds.size()> latencyBuckets{}; // not cumulative; summed when written
    qint64 latencyCount = 0;
    double latencySumSeconds = 0;
};

} // namespace mirel::server
