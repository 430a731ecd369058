/*
 * Runs one setup under load through a chain of phases that share the run's state: registering
 * devices, opening links, establishing sessions, streaming, then draining and ending. Devices are
 * created in one list, idle ones first and then a host and a viewer per session, and that order
 * fixes each device's instance and link index. Each phase returns false through fail(), which
 * keeps the first reason, and the chain stops there. Peak memory and closeEverything() follow
 * whatever happened. Links and sessions are parented to owner and also kept in lists read by later
 * phases.
 */
#include "loadrun.h"

#include "devicelink.h"
#include "machineusage.h"
#include "processusage.h"
#include "relaysession.h"
#include "serversetup.h"

#include "protocol/wiremembers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>

#include <sys/resource.h>

#include <optional>

namespace mirel::serverload {

namespace {

// At most this many registration POSTs are pending at once; each finished reply starts the next.
constexpr int registrationsInFlight = 16;
// Links opened but not yet proven; a link leaves this count only when it is linked.
constexpr int linksOpening = 64;
constexpr int answerTimeoutMs = 5000;  // a message the server must send at once
constexpr int drainTimeoutMs = 5000;   // the last frames and events after streaming
constexpr int closeTimeoutMs = 5000;

// Generous deadlines for a phase over many devices: a fixed part plus a per-device part.
int phaseTimeoutMs(qsizetype count)
{
    // For example, 1100 devices give 30000 + 55000 = 85000 ms.
    return 30000 + int(count) * 50;
}

double ownCpuSeconds()
{
    // User plus system CPU time of this process, seconds and microseconds combined.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

LoadRun::LoadRun(const LoadOptions &options, ServerSetup &setup, std::function<bool()> interrupted)
    : options(options), setup(setup), interrupted(std::move(interrupted))
{
}

LoadRun::~LoadRun() = default;

SetupResult LoadRun::run()
{
    result.setup = setup.name();
    result.devices = options.devices;
    result.sessions = options.sessions;
    QString error;
    // One identity per idle device plus a host and a viewer per session, e.g. 1000 + 2*50 = 1100.
    if (!setup.start(options.devices + 2 * options.sessions, &error)) {
        fail(QStringLiteral("the setup did not start: %1").arg(error));
        return result;
    }
    result.notes = setup.notes();
    result.instances = setup.instanceCount();
    // httpClients is indexed by instance, the same number instanceOfDevice() and the session
    // placement return.
    for (int i = 0; i < setup.instanceCount(); ++i)
        httpClients.push_back(std::make_unique<servertest::HttpClient>(setup.baseUrl(i)));
    for (int i = 0; i < options.devices + 2 * options.sessions; ++i)
        devices.push_back(servertest::TestDevice::create(QStringLiteral("Load device %1").arg(i)));
    // Short-circuit: a failed phase skips the rest, yet peak memory is still read and everything
    // closed.
    if (registerDevices() && openLinks() && establishSessions()) {
        stream();
        finish();
    }
    // Peak resident sizes of all server processes are summed.
    for (const qint64 pid : setup.processIds())
        result.serverPeakBytes += ProcessUsage::peakResidentBytes(pid);
    closeEverything();
    return result;
}

bool LoadRun::fail(const QString &why)
{
    // Only the first reason is kept, and any interruption is reported as "interrupted". The
    // constant false lets callers write return fail(...).
    if (result.failure.isEmpty())
        result.failure = interrupted() ? QStringLiteral("interrupted") : why;
    return false;
}

int LoadRun::instanceOfDevice(int index) const
{
    // With 1000 devices and two instances, index 1003 is party 3; that is odd, so it is the viewer
    // of session 1, which lands on instance (0+1)%2 = 1.
    if (index < options.devices)
        return index % setup.instanceCount();
    const int party = index - options.devices;
    return party % 2 == 0 ? hostInstance(party / 2) : viewerInstance(party / 2);
}

int LoadRun::hostInstance(int session) const
{
    // With two instances, sessions 0 and 1 are hosted on 0, sessions 2 and 3 on 1, and sessions 4
    // and 5 on 0 again; with one instance everything is 0.
    return (session / 2) % setup.instanceCount();
}

int LoadRun::viewerInstance(int session) const
{
    // Session 3 with two instances: host 1, viewer (1+1)%2 = 0, which crosses back; an even
    // session keeps its viewer on the host's instance.
    return (hostInstance(session) + session % 2) % setup.instanceCount();
}

bool LoadRun::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one that already holds returns true even
    // after the time is up.
    while (!done()) {
        if (interrupted() || deadline.hasExpired())
            return false;
        servertest::spin(5);
    }
    return true;
}

bool LoadRun::endPhase(const QElapsedTimer &clock, double *seconds, bool finished, const QString &failure,
                       const QString &shortfall)
{
    *seconds = double(clock.nsecsElapsed()) / 1e9;
    // A reported failure outranks a timeout; when it finished with no failure, the phase succeeds.
    if (!failure.isEmpty())
        return fail(failure);
    return finished || fail(shortfall);
}

bool LoadRun::registerDevices()
{
    QElapsedTimer clock;
    clock.start();
    // Connections to context are removed when it is destroyed at return, so late replies cannot
    // reach the locals the handlers capture by reference.
    QObject context; // ends the reply handlers with this phase
    QList<QNetworkReply *> inFlight;
    int next = 0;
    int registered = 0;
    QString refusal;
    std::function<void()> topUp = [&]() {
        // No new request goes out after the first refusal.
        while (next < int(devices.size()) && inFlight.size() < registrationsInFlight && refusal.isEmpty()) {
            const servertest::TestDevice &device = devices.at(size_t(next));
            QNetworkReply *reply = httpClients.at(size_t(instanceOfDevice(next)))
                                       ->start("POST", QStringLiteral("/api/devices/register"),
                                               QJsonDocument(device.registration()).toJson(QJsonDocument::Compact),
                                               servertest::Signing{&device});
            ++next;
            inFlight.append(reply);
            QObject::connect(reply, &QNetworkReply::finished, &context, [&, reply]() {
                // Removing the reply before topUp() frees its slot for the next device.
                inFlight.removeOne(reply);
                const servertest::HttpResult answer = servertest::HttpClient::result(reply);
                // Any status but 200 is a refusal; only the first is kept, with at most 200 bytes
                // of its body.
                if (answer.status == 200)
                    ++registered;
                else if (refusal.isEmpty())
                    refusal = QStringLiteral("registration answered %1: %2")
                                  .arg(answer.status)
                                  .arg(QString::fromUtf8(answer.body.left(200)));
                // Refilling from inside the handler keeps the pipeline full until every device has
                // been sent.
                topUp();
            });
        }
    };
    topUp();
    const bool finished = waitUntil([&]() { return registered == int(devices.size()) || !refusal.isEmpty(); },
                                    phaseTimeoutMs(qsizetype(devices.size())));
    // Replies still pending after a timeout or refusal are first disconnected, so aborting them
    // cannot run the handler, then aborted and deleted later.
    for (QNetworkReply *reply : std::as_const(inFlight)) {
        reply->disconnect(&context);
        reply->abort();
        reply->deleteLater();
    }
    return endPhase(clock, &result.registerSeconds, finished, refusal,
                    QStringLiteral("%1 of %2 devices registered in time").arg(registered).arg(devices.size()));
}

bool LoadRun::openLinks()
{
    QElapsedTimer clock;
    clock.start();
    QObject context;
    int next = 0;
    int opening = 0;
    int linkedCount = 0;
    QString failure;
    std::function<void()> topUp = [&]() {
        // Unlike replies, links outlive this phase: owner parents them and links keeps each one in
        // device order.
        while (next < int(devices.size()) && opening < linksOpening && failure.isEmpty()) {
            auto *link = new DeviceLink(devices.at(size_t(next)), options.heartbeatSeconds * 1000, &owner);
            links.append(link);
            // linkedCount rising to the device count ends the wait; a failure ends it through the
            // failure string instead.
            QObject::connect(link, &DeviceLink::linked, &context, [&]() {
                --opening;
                ++linkedCount;
                topUp();
            });
            QObject::connect(link, &DeviceLink::failed, &context, [&, link](const QString &why) {
                if (failure.isEmpty())
                    failure = QStringLiteral("link of %1: %2").arg(link->device().publicId, why);
            });
            // Each link opens on the instance instanceOfDevice() gives, with the device's public
            // id passed to signalingUrl().
            link->open(setup.signalingUrl(instanceOfDevice(next), devices.at(size_t(next)).publicId));
            ++opening;
            ++next;
        }
    };
    topUp();
    const bool finished = waitUntil([&]() { return linkedCount == int(devices.size()) || !failure.isEmpty(); },
                                    phaseTimeoutMs(qsizetype(devices.size())));
    return endPhase(clock, &result.linkSeconds, finished, failure,
                    QStringLiteral("%1 of %2 links proven in time").arg(linkedCount).arg(devices.size()));
}

bool LoadRun::establishSessions()
{
    // Sessions are established one at a time in order, and the first failure ends the phase.
    for (int i = 0; i < options.sessions; ++i) {
        if (!establishSession(i))
            return false;
    }
    return true;
}

bool LoadRun::establishSession(int index)
{
    // The links list has the same order as devices, so these indices pick the session's two
    // parties after the idle devices.
    DeviceLink *host = links.at(hostIndex(index));
    DeviceLink *viewer = links.at(viewerIndex(index));
    // Listening before the requests: an answer may arrive while one is waited for.
    QObject context;
    std::optional<QJsonObject> incoming;
    std::optional<QJsonObject> accepted;
    QObject::connect(host, &DeviceLink::received, &context, [&](const QString &type, const QJsonObject &payload) {
        if (type == QLatin1String("incoming_request"))
            incoming = payload;
    });
    QObject::connect(viewer, &DeviceLink::received, &context, [&](const QString &type, const QJsonObject &payload) {
        if (type == QLatin1String("accept_request"))
            accepted = payload;
    });
    const auto isSession = [](const std::optional<QJsonObject> &message, const QString &id) {
        // Messages are matched on the session id, so one meant for another session does not
        // satisfy the wait.
        return message && message->value(protocol::member::sessionId).toString() == id;
    };
    // The viewer asks through its own instance; the host must then hear of it over its link, which
    // may sit on another instance.
    const servertest::HttpResult request = servertest::requestSession(
        *httpClients.at(size_t(viewerInstance(index))), viewer->device(), host->device().publicId);
    const QString id = request.json.value(protocol::member::sessionId).toString();
    if (request.status != 200 || id.isEmpty())
        return fail(QStringLiteral("session request answered %1: %2")
                        .arg(request.status)
                        .arg(QString::fromUtf8(request.body.left(200))));
    // The host accepts only after it has seen incoming_request for this id.
    if (!waitUntil([&]() { return isSession(incoming, id); }, answerTimeoutMs))
        return fail(QStringLiteral("the host of session %1 was not asked").arg(index));
    const servertest::HttpResult accept =
        servertest::acceptSession(*httpClients.at(size_t(hostInstance(index))), host->device(),
                                  viewer->device().publicId, id, servertest::permissions(true, true));
    if (accept.status != 200)
        return fail(QStringLiteral("session accept answered %1: %2")
                        .arg(accept.status)
                        .arg(QString::fromUtf8(accept.body.left(200))));
    if (!waitUntil([&]() { return isSession(accepted, id); }, answerTimeoutMs))
        return fail(QStringLiteral("the viewer of session %1 was not told of the acceptance").arg(index));
    sessions.append(new RelaySession(host, viewer, id,
                                     {options.frameBytes, options.framesPerSecond, options.inputsPerSecond},
                                     &owner));
    return true;
}

double LoadRun::serverCpuSeconds() const
{
    double total = 0;
    for (const qint64 pid : setup.processIds()) {
        const double seconds = ProcessUsage::cpuSeconds(pid);
        // One unreadable process makes the whole reading -1, which leaves serverCpuSeconds unset
        // in stream().
        if (seconds < 0)
            return -1;
        total += seconds;
    }
    return total;
}

void LoadRun::stream()
{
    const double cpuAtStart = serverCpuSeconds();
    const double generatorAtStart = ownCpuSeconds();
    const MachineUsage machineAtStart = MachineUsage::now();
    QElapsedTimer clock;
    clock.start();
    for (RelaySession *session : std::as_const(sessions))
        session->startStreaming();
    // The condition never holds, so this waits the full duration unless interrupted.
    waitUntil([]() { return false; }, options.durationSeconds * 1000);
    for (RelaySession *session : std::as_const(sessions))
        session->stopStreaming();
    result.streamingSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpuAtEnd = serverCpuSeconds();
    // A difference is stored only when both readings were valid.
    if (cpuAtStart >= 0 && cpuAtEnd >= 0)
        result.serverCpuSeconds = cpuAtEnd - cpuAtStart;
    result.generatorCpuSeconds = ownCpuSeconds() - generatorAtStart;
    const MachineUsage machineAtEnd = MachineUsage::now();
    result.machineBusyPercent = machineAtEnd.busyPercentSince(machineAtStart);
    result.machineStealPercent = machineAtEnd.stealPercentSince(machineAtStart);
}

void LoadRun::finish()
{
    // all() turns a RelaySession predicate into a condition that holds when every session passes,
    // and trivially when there are none.
    const auto all = [this](bool (RelaySession::*test)() const) {
        return [this, test]() {
            for (const RelaySession *session : std::as_const(sessions)) {
                if (!(session->*test)())
                    return false;
            }
            return true;
        };
    };
    // Frames may stay missing (dropped by the server); the wait is for control messages too.
    waitUntil(all(&RelaySession::hasEverythingArrived), drainTimeoutMs);
    // An interrupted run sends no end messages and skips waiting for them.
    if (!interrupted()) {
        for (RelaySession *session : std::as_const(sessions))
            session->end();
        waitUntil(all(&RelaySession::isEndDelivered), answerTimeoutMs);
    }
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const RelaySession *session = sessions.at(i);
        result.framesSent += session->framesSent();
        result.framesReceived += session->framesReceived();
        result.controlSent += session->controlSent();
        result.controlReceived += session->controlReceived();
        result.inputLatency.append(session->inputLatency());
        result.frameLatency.append(session->frameLatency());
        // Sessions whose parties sit on different instances are grouped apart; with one instance
        // every session falls in withinInstance.
        SessionLatencies &group = hostInstance(int(i)) != viewerInstance(int(i)) ? result.acrossInstances
                                                                                 : result.withinInstance;
        ++group.sessions;
        group.input.append(session->inputLatency());
        group.frame.append(session->frameLatency());
    }
    for (const DeviceLink *link : std::as_const(links)) {
        result.heartbeatsSent += link->heartbeatsSent();
        // The bool adds as 0 or 1.
        result.linksCutOff += link->wasCutOff();
        result.errorsReceived += link->errorsReceived();
    }
    // An interruption during the drain or the end wait marks the run incomplete; timeouts in those
    // waits do not.
    result.completed = !interrupted();
    if (!result.completed)
        fail(QStringLiteral("interrupted"));
}

void LoadRun::closeEverything()
{
    // This also covers runs whose phases failed before streaming or finish().
    for (RelaySession *session : std::as_const(sessions))
        session->stopStreaming();
    for (DeviceLink *link : std::as_const(links))
        link->close();
    // Not interruptible: the sockets go before the server does.
    const QDeadlineTimer deadline(closeTimeoutMs);
    const auto allClosed = [this]() {
        for (const DeviceLink *link : std::as_const(links)) {
            if (!link->isClosed())
                return false;
        }
        return true;
    };
    while (!allClosed() && !deadline.hasExpired())
        servertest::spin(10);
    // The setup stops only after every link has closed or the deadline has passed.
    setup.stop();
}

} // namespace mirel::serverload
