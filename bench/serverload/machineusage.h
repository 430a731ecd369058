#pragma once

#include <QtGlobal>

namespace mirel::serverload {

// The whole machine's CPU time from /proc/stat, to tell what else ran beside
// the benchmark and how much time the hypervisor took (steal).
class MachineUsage
{
public:
    // Reads the totals now; all zero when unreadable.
    static MachineUsage now();

    // Shares of the time between earlier and this reading, in percent of all cores.
    double busyPercentSince(const MachineUsage &earlier) const;
    double stealPercentSince(const MachineUsage &earlier) const;

private:
    qint64 total = 0; // every field, in clock ticks
    qint64 idle = 0;  // idle and iowait
    qint64 steal = 0;
};

} // namespace mirel::serverload
