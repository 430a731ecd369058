#pragma once

#include "loadoptions.h"
#include "setupresult.h"
#include "servertestkit.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace mirel::serverload {

class DeviceLink;
class RelaySession;
class ServerSetup;

// One setup under load, in phases: register every device, open every link,
// establish the sessions, stream, let the last messages arrive, end the
// sessions, and close everything. Every phase waits with a deadline.
class LoadRun
{
public:
    LoadRun(const LoadOptions &options, ServerSetup &setup, std::function<bool()> interrupted);
    ~LoadRun();

    SetupResult run();

private:
    bool registerDevices();
    bool openLinks();
    bool establishSessions();
    bool establishSession(int index);
    void stream();
    void finish();
    void closeEverything();
    double serverCpuSeconds() const;

    // Idle devices go round the instances; a session's parties sit where
    // hostInstance() and viewerInstance() put them, for their links and
    // their HTTP calls alike.
    int instanceOfDevice(int index) const;
    // Sessions come in pairs per host instance: the even one keeps its viewer
    // on the host's instance, the odd one puts it on the next instance. With
    // several instances half the sessions cross, each instance hosts its
    // share, and crossings go both ways.
    int hostInstance(int session) const;
    int viewerInstance(int session) const;
    int hostIndex(int session) const { return options.devices + 2 * session; }
    int viewerIndex(int session) const { return options.devices + 2 * session + 1; }

    // Runs the event loop until done() or the deadline; false on timeout or interruption.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    bool fail(const QString &why);
    // Records a phase's time; false (and the reason kept) when it failed or ran out of time.
    bool endPhase(const QElapsedTimer &clock, double *seconds, bool finished, const QString &failure,
                  const QString &shortfall);

    LoadOptions options;
    ServerSetup &setup;
    std::function<bool()> interrupted;
    SetupResult result;
    QObject owner; // parent of the links and sessions
    std::vector<servertest::TestDevice> devices;
    std::vector<std::unique_ptr<servertest::HttpClient>> httpClients; // one per instance
    QList<DeviceLink *> links;
    QList<RelaySession *> sessions;
};

} // namespace mirel::serverload
