#pragma once

#include <QtGlobal>

namespace mirel::serverload {

// A running process's use of the machine, read from /proc.
class ProcessUsage
{
public:
    // User plus system CPU time so far, in seconds; negative when unreadable.
    static double cpuSeconds(qint64 pid);
    // Peak resident memory (VmHWM) in bytes; 0 when unreadable.
    static qint64 peakResidentBytes(qint64 pid);
};

} // namespace mirel::serverload
