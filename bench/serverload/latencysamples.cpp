/*
 * Gathers relay latencies in microseconds and reads nearest-rank percentiles in milliseconds,
 * partially reordering the mutable samples.
 */
#include "latencysamples.h"

#include <algorithm>
#include <cmath>

namespace mirel::serverload {

void LatencySamples::append(const LatencySamples &other)
{
    samples.insert(samples.end(), other.samples.begin(), other.samples.end());
}

double LatencySamples::percentileMs(double q) const
{
    if (samples.empty())
        return 0;
    // Nearest rank.
    const auto rank = size_t(std::clamp(std::ceil(q * double(samples.size())), 1.0, double(samples.size()))) - 1;
    // For example, q=0.95 over 20 samples gives ceil(19)=19 and index 18, while q=0 clamps to
    // index 0.
    std::nth_element(samples.begin(), samples.begin() + qsizetype(rank), samples.end());
    return double(samples[rank]) / 1000.0;
}

} // namespace mirel::serverload
