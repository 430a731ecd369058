/*
 * Counts relayed and dropped signaling messages by kind, keeps a histogram of relay latency, and
 * writes all of it in Prometheus text exposition format. countRelayed and countDropped map each
 * kind through signalingkinds::forLog before counting. exposition writes the caller's gauges
 * first, then the two per-kind counters, then the histogram with cumulative buckets, a +Inf
 * bucket, a sum and a count.
 */
#include "servermetrics.h"

#include "signalingkinds.h"

namespace mirel::server {
namespace {

void writeHeader(QByteArray &out, const char *name, const char *type, const char *help)
{
    // Each metric gets its HELP line before its TYPE line, followed by its samples.
    out.append("# HELP ").append(name).append(' ').append(help).append('\n');
    out.append("# TYPE ").append(name).append(' ').append(type).append('\n');
}

void writeGauge(QByteArray &out, const char *name, const char *help, qint64 value)
{
    writeHeader(out, name, "gauge", help);
    out.append(name).append(' ').append(QByteArray::number(value)).append('\n');
}

// Every known kind gets a line, zero included, so that a series exists from
// the first scrape on; "unknown" collects the rest.
void writeByKind(QByteArray &out, const char *name, const char *help, const QMap<QString, qint64> &counts)
{
    writeHeader(out, name, "counter", help);
    QStringList kinds = signalingkinds::all();
    // The extra label is whatever forLog returns for an empty kind. A kind that was never counted
    // reads 0 from counts.value.
    kinds.append(signalingkinds::forLog(QString()));
    for (const QString &kind : std::as_const(kinds)) {
        out.append(name).append("{kind=\"").append(kind.toLatin1()).append("\"} ");
        out.append(QByteArray::number(counts.value(kind))).append('\n');
    }
}

QByteArray bound(double seconds)
{
    // Six significant digits are used, so a bound of 0.0025 is written as "0.0025".
    return QByteArray::number(seconds, 'g', 6);
}

} // namespace

void ServerMetrics::countRelayed(const QString &kind, qint64 latencyNs)
{
    ++relayedByKind[signalingkinds::forLog(kind)];
    // Nanoseconds become seconds; for example, 1,500,000 ns becomes 0.0015.
    const double seconds = double(latencyNs) / 1e9;
    // Only the first bound that the latency does not exceed gets the count, so buckets are stored
    // non-cumulatively. A latency above every bound lands in no bucket but is still counted in
    // latencyCount.
    for (size_t i = 0; i < latencyBounds.size(); ++i) {
        if (seconds <= latencyBounds[i]) {
            ++latencyBuckets[i];
            break;
        }
    }
    ++latencyCount;
    latencySumSeconds += seconds;
}

void ServerMetrics::countDropped(const QString &kind)
{
    ++droppedByKind[signalingkinds::forLog(kind)];
}

QByteArray ServerMetrics::exposition(const Gauges &gauges) const
{
    QByteArray out;
    writeGauge(out, "corvane_signaling_links", "Open signaling links, proven or not.", gauges.links);
    writeGauge(out, "corvane_verified_devices", "Devices online with a proven signaling link.", gauges.verifiedDevices);
    writeGauge(out, "corvane_active_sessions", "Sessions accepted and not yet ended.", gauges.activeSessions);
    writeByKind(out, "corvane_messages_relayed_total", "Signaling messages passed on, by kind.", relayedByKind);
    writeByKind(out, "corvane_messages_dropped_total", "Signaling messages not passed on, by kind.", droppedByKind);

    const char *histogram = "corvane_relay_latency_seconds";
    writeHeader(out, histogram, "histogram", "Time from a message's arrival to its queueing towards the recipient.");
    // Running totals make each le line include all lower buckets; for example, stored buckets of 3
    // and 2 are written as 3 and 5.
    qint64 cumulative = 0;
    for (size_t i = 0; i < latencyBounds.size(); ++i) {
        cumulative += latencyBuckets[i];
        out.append(histogram).append("_bucket{le=\"").append(bound(latencyBounds[i])).append("\"} ");
        out.append(QByteArray::number(cumulative)).append('\n');
    }
    // The +Inf bucket uses the total count, so latencies beyond the last bound still appear.
    out.append(histogram).append("_bucket{le=\"+Inf\"} ").append(QByteArray::number(latencyCount)).append('\n');
    // The sum is written with nine significant digits, which keeps more precision than the bucket
    // bounds.
    out.append(histogram).append("_sum ").append(QByteArray::number(latencySumSeconds, 'g', 9)).append('\n');
    out.append(histogram).append("_count ").append(QByteArray::number(latencyCount)).append('\n');
    return out;
}

} // namespace mirel::server
