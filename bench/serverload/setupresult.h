#pragma once

#include "latencysamples.h"
#include "sessionlatencies.h"

#include <QString>
#include <QStringList>

namespace mirel::serverload {

// What one setup's run measured: one row of the table.
struct SetupResult {
    QString setup;
    bool completed = false;
    QString failure;             // why the run stopped early
    int devices = 0;             // idle devices
    int sessions = 0;
    double streamingSeconds = 0;
    double registerSeconds = 0;  // every device, idle and session parties
    double linkSeconds = 0;      // every link opened and its proof handled by the server
    LatencySamples inputLatency;
    LatencySamples frameLatency;
    int instances = 1;
    // With several instances, the sessions whose host and viewer sit on
    // different ones apart from the others: what crossing costs.
    SessionLatencies acrossInstances;
    SessionLatencies withinInstance;
    qint64 framesSent = 0;
    qint64 framesReceived = 0;
    qint64 controlSent = 0;      // input events and session ends
    qint64 controlReceived = 0;
    qint64 heartbeatsSent = 0;
    int linksCutOff = 0;
    int errorsReceived = 0;
    double serverCpuSeconds = -1; // over the streaming time
    qint64 serverPeakBytes = 0;   // summed over the setup's instances
    double generatorCpuSeconds = 0; // over the streaming time
    double machineBusyPercent = 0;  // of all cores, over the streaming time
    double machineStealPercent = 0;
    QStringList notes;

    qint64 controlLost() const { return controlSent - controlReceived; }
    qint64 framesDropped() const { return framesSent - framesReceived; }
};

} // namespace mirel::serverload
