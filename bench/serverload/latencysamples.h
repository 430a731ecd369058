#pragma once

#include <QtGlobal>

#include <vector>

namespace mirel::serverload {

// Relay latencies of one kind of message, in microseconds.
class LatencySamples
{
public:
    void add(qint64 microseconds) { samples.push_back(microseconds); }
    void append(const LatencySamples &other);
    qsizetype count() const { return qsizetype(samples.size()); }
    // The q-th quantile (0..1) in milliseconds; 0 without samples.
    double percentileMs(double q) const;

private:
    mutable std::vector<qint64> samples;
};

} // namespace mirel::serverload
