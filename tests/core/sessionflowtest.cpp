/*
 * Drives whole session flows between two real controllers against a real server process, each
 * controller with its own profile. The flows cover requests by ID or code, approval, rejection,
 * withdrawal, an end from either side, busy and offline hosts, server restarts, TLS, and a relay
 * that records or holds back messages. init starts a fresh server with a test region and brings
 * both clients online before every test. cleanup releases the clients first, then the relay and
 * the server. Checks read controller signals through spies, the clients' audit events, and the
 * server's structured log, counted by message and device.
 */
#include "controllerfixture.h"
#include "relayproxy.h"
#include "scriptedservices.h"
#include "serverprocess.h"
#include "testcertificates.h"
#include "testsuites.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;

namespace {

using StateChange = QList<QVariant>;

StateChange change(SessionState state, const QString &text)
{
    // The state and status text in the shape a stateChanged spy records, so it can be compared
    // directly with a recorded entry.
    return {QVariant::fromValue(state), text};
}

QStringList texts(const QSignalSpy &spy)
{
    // The status texts of all recorded state changes, in order; the text is the signal's second
    // argument.
    QStringList result;
    for (const auto &arguments : spy)
        result << arguments.at(1).toString();
    return result;
}

bool hasDevice(const SessionController &controller, const QString &id)
{
    // Whether the controller's recent devices include one with this public ID.
    const auto devices = controller.recentDevices();
    return std::any_of(devices.cbegin(), devices.cend(), [&](const RecentDevice &d) { return d.publicId == id; });
}

// The first message of the type the relay saw going that way on the device's
// link; empty when there was none.
QString relayedMessage(const RelayProxy &relay, RelayProxy::Direction direction, const QString &deviceId,
                       const QString &type)
{
    // Matches direction, device link and type together, and returns the raw text so it can be
    // injected again unchanged.
    for (const RelayProxy::Relayed &relayed : relay.recorded()) {
        if (relayed.direction == direction && relayed.deviceId == deviceId && relayed.type() == type)
            return relayed.message;
    }
    return {};
}

} // namespace

// Two real controllers with their own profiles, talking through a real server.
class SessionFlowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RelayProxy> relay;
    std::unique_ptr<TestClient> host;
    std::unique_ptr<TestClient> viewer;
    // Folder for the client log, fresh for each test.
    std::unique_ptr<QTemporaryDir> logDir;
    // Holds the generated TLS files as a member, so they outlive the server that reads them.
    std::unique_ptr<QTemporaryDir> certificateFolder;

    // The server's log lines with the message about the device.
    int serverLines(const QString &message, const QString &deviceId) const
    {
        return server->logLinesAbout(message, deviceId);
    }
    // The server logs one such line each time a device comes online, so a count of 2 marks a
    // reconnect.
    int onlineLines(const QString &deviceId) const { return serverLines(QStringLiteral("Device online."), deviceId); }
    // Signed presence answers the server has given so far.
    int presenceAnswers() const
    {
        int count = 0;
        // Each line is JSON; a line that does not parse gives empty fields and adds nothing, and a
        // match adds the boolean's value of 1.
        for (const QByteArray &line : server->output().split('\n')) {
            const QJsonObject fields = QJsonDocument::fromJson(line).object().value(QStringLiteral("fields")).toObject();
            count += fields.value(QStringLiteral("path")).toString() == QLatin1String("/api/devices/me")
                     && fields.value(QStringLiteral("status")).toInt() == 200;
        }
        return count;
    }
    bool startClients()
    {
        host = std::make_unique<TestClient>();
        viewer = std::make_unique<TestClient>();
        // The log is pointed at this test's folder before the clients start, so their first lines
        // land there.
        ClientLog::initialize(logDir->path());
        host->startAndInitialize();
        viewer->startAndInitialize();
        // Exactly one online line each, on a server that was started fresh in init.
        return QTest::qWaitFor([&] { return onlineLines(host->controller->deviceId()) == 1
                                            && onlineLines(viewer->controller->deviceId()) == 1; }, 10000);
    }
    // Fresh clients that know only a relay in front of the server.
    bool startClientsThroughRelay()
    {
        // The relay forwards to the running server; clients are then given only the relay's
        // address.
        relay = std::make_unique<RelayProxy>(server->baseUrl());
        if (!relay->isListening())
            return false;
        TestClient::pointClientAt(relay->baseUrl().toString());
        return startClients();
    }
    QString log() const { return logDir->path() + QStringLiteral("/logs/client.log"); }

    // A fresh authority each time, so one test's authority trusts no other's
    // server. Returns why it failed, empty when the server is up.
    QString restartServerOverTls(TestCertificates *files)
    {
        // Discards the clients and plain server from init, and clears the authority setting a
        // previous TLS test may have left.
        cleanup();
        certificateFolder = std::make_unique<QTemporaryDir>();
        QString error;
        *files = TestCertificates::create(certificateFolder->path(), &error);
        if (!files->isValid())
            return error;
        server = std::make_unique<ServerProcess>();
        // TLS has to be set before start, so the server comes up on HTTPS and WSS.
        server->setTls(files->certificateFile, files->keyFile);
        if (!server->start())
            return server->lastError();
        // New clients are pointed at the TLS address; none of them talk to the old plain server.
        TestClient::pointClientAt(server->baseUrl().toString());
        return {};
    }

    // Viewer asks, host approves with the given permissions; both end Connected.
    bool connectSession(const QString &target, const PermissionSet &granted)
    {
        // The spies exist before the request, so signals arriving during the waits are caught.
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy activated(viewer->controller.get(), &SessionController::viewerSessionActivated);
        viewer->controller->requestOutgoingConnection(target);
        if (!requests.wait(10000))
            return false;
        // granted is what the host approves, which may differ from what the viewer asked for; the
        // host gives 15 approval minutes.
        host->controller->approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId, granted, 15);
        // Viewer activation comes first; the host's Connected state may follow later and is
        // awaited separately.
        return activated.wait(10000)
               && QTest::qWaitFor([&] { return host->controller->state() == SessionState::Connected; }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        logDir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<ServerProcess>();
        // The region that every incoming request must report, checked in requestAndApproval.
        server->setConfig({{QStringLiteral("region"), QStringLiteral("Test Region")}});
        QVERIFY2(server->start(), qPrintable(server->lastError()));
        TestClient::pointClientAt(server->baseUrl().toString());
        // Every test starts with both default clients online on this server.
        QVERIFY(startClients());
    }

    void cleanup()
    {
        viewer.reset();
        host.reset();
        relay.reset();
        server.reset();
        // Clears the trusted authority that aSessionRunsOverTls sets, so the next test's clients
        // trust no test authority.
        qunsetenv("CORVANE_SERVER_CA");
    }

    // The same flow over HTTPS and WSS, with the server's authority given to
    // the clients: the request, the approval, a frame and the end all travel
    // encrypted; no plain connection is left to the clients.
    void aSessionRunsOverTls()
    {
        TestCertificates files;
        const QString failure = restartServerOverTls(&files);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The clients learn the generated authority through the environment; it is set before the
        // new clients are created.
        qputenv("CORVANE_SERVER_CA", files.authorityFile.toUtf8());

        host = std::make_unique<TestClient>();
        viewer = std::make_unique<TestClient>();
        SessionServices hostServices = SessionServices::platformDefaults();
        auto capturer = std::make_unique<ScriptedCapturer>();
        // A single blank 640x360 frame; the size is checked on the viewer.
        capturer->queue(QImage(640, 360, QImage::Format_RGB32));
        hostServices.capturer = std::move(capturer);
        host->start(std::move(hostServices)).initialize();
        viewer->startAndInitialize();
        // A count of 1 is expected because this TLS server was started fresh.
        QTRY_VERIFY_WITH_TIMEOUT(onlineLines(host->controller->deviceId()) == 1
                                     && onlineLines(viewer->controller->deviceId()) == 1, 10000);

        QSignalSpy frames(viewer->controller.get(), &SessionController::remoteFrameUpdated);
        QVERIFY(connectSession(host->controller->deviceId(), defaultRequestedPermissions()));
        QVERIFY(frames.wait(10000));
        // The frame arrives at its original size over the encrypted link.
        QCOMPARE(frames.first().at(0).value<QImage>().size(), QSize(640, 360));
        QSignalSpy hostEnded(host->controller.get(), &SessionController::sessionDisconnected);
        viewer->controller->disconnectSession();
        QVERIFY(hostEnded.wait(10000));
    }

    // Clients that know only the relay's address still reach each other: the
    // HTTP API and both signaling links pass through it, it sees the request
    // go to the host and the acceptance to the viewer, and a close crosses it.
    void aSessionRunsThroughARelayThatRecordsIt()
    {
        QVERIFY(startClientsThroughRelay());
        const QString hostId = host->controller->deviceId();
        QVERIFY(connectSession(hostId, defaultRequestedPermissions()));
        // The request went through the relay on the host's link, and the acceptance through it on
        // the viewer's link.
        QVERIFY(!relayedMessage(*relay, RelayProxy::Direction::ToClient, hostId, QStringLiteral("incoming_request")).isEmpty());
        const QString viewerId = viewer->controller->deviceId();
        QVERIFY(!relayedMessage(*relay, RelayProxy::Direction::ToClient, viewerId, QStringLiteral("accept_request")).isEmpty());

        // A client that quits closes its link at the server too, through the relay.
        viewer.reset();
        // The server logs exactly one link close for the viewer.
        QTRY_COMPARE_WITH_TIMEOUT(serverLines(QStringLiteral("Signaling link closed."), viewerId), 1, 10000);
    }

    // A relay may hold the acceptance back and hand it over later: the viewer
    // waits for it and then connects.
    void aWithheldAcceptanceReplayedLaterConnectsTheViewer()
    {
        QVERIFY(startClientsThroughRelay());
        // Every acceptance headed to a client is dropped; all other messages pass.
        relay->setRewrite([](RelayProxy::Direction direction, const QString &message) {
            const bool acceptance = direction == RelayProxy::Direction::ToClient
                                    && RelayProxy::typeOf(message) == QLatin1String("accept_request");
            return acceptance ? QList<QString>{} : QList<QString>{message};
        });
        const QString viewerId = viewer->controller->deviceId();
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy activated(viewer->controller.get(), &SessionController::viewerSessionActivated);
        viewer->controller->requestOutgoingConnection(host->controller->deviceId());
        QVERIFY(requests.wait(10000));
        host->controller->approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId,
                                                 defaultRequestedPermissions(), 10);
        // Waiting until the relay has recorded the acceptance proves the server produced it, even
        // though the viewer never got it.
        QTRY_VERIFY_WITH_TIMEOUT(!relayedMessage(*relay, RelayProxy::Direction::ToClient, viewerId,
                                                 QStringLiteral("accept_request")).isEmpty(), 10000);
        // A short grace period, after which the viewer must still be waiting and not activated.
        QTest::qWait(300);
        QVERIFY(activated.isEmpty());
        QCOMPARE(viewer->controller->state(), SessionState::WaitingForApproval);

        // Hands the viewer's link the exact acceptance the relay recorded earlier.
        QVERIFY(relay->inject(viewerId, RelayProxy::Direction::ToClient,
                              relayedMessage(*relay, RelayProxy::Direction::ToClient, viewerId,
                                             QStringLiteral("accept_request"))));
        QVERIFY(activated.wait(10000));
        QCOMPARE(viewer->controller->state(), SessionState::Connected);
    }

    // Without the authority the client trusts no self-signed server, and says so.
    void anUntrustedServerIsRefused()
    {
        TestCertificates files;
        // The authority is deliberately not given to the client this time.
        const QString failure = restartServerOverTls(&files);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        host = std::make_unique<TestClient>();
        auto &controller = host->start();
        // The spy is attached before initialize, so the first state change is caught.
        QSignalSpy states(&controller, &SessionController::stateChanged);
        controller.initialize();
        QTRY_VERIFY_WITH_TIMEOUT(texts(states).contains(QStringLiteral("The server's certificate is not trusted.")),
                                 10000);
        // The refusal is reported as a certificate problem, not as an unreachable server.
        QVERIFY(!texts(states).contains(QStringLiteral("The server cannot be reached.")));
        // A little more time passes, then the server must not have logged this device online.
        QTest::qWait(500);
        QCOMPARE(onlineLines(controller.deviceId()), 0);
    }

    void requestAndApproval_data()
    {
        // byCode chooses between the one-time support code and the device ID as the target.
        QTest::addColumn<bool>("byCode");
        QTest::newRow("by ID typed with spaces") << false;
        QTest::newRow("by one-time code") << true;
    }

    void requestAndApproval()
    {
        QFETCH(bool, byCode);
        auto &hostController = *host->controller;
        auto &viewerController = *viewer->controller;
        QTRY_VERIFY(!hostController.supportCode().isEmpty());
        // Pads the target with spaces; byCode also lowercases the code and removes its dashes, so
        // ABC-DEF becomes "  abcdef ".
        const QString target = byCode ? QStringLiteral("  %1 ").arg(hostController.supportCode().toLower().remove(u'-'))
                                      : QStringLiteral(" %1  ").arg(hostController.deviceId());
        // The viewer picks hd before the request; later the host must report HD as applied.
        viewerController.setQualityMode(QStringLiteral("hd"));

        QSignalSpy viewerStates(&viewerController, &SessionController::stateChanged);
        QSignalSpy hostStates(&hostController, &SessionController::stateChanged);
        QSignalSpy requests(&hostController, &SessionController::incomingRequestAvailable);
        QSignalSpy outgoing(&viewerController, &SessionController::outgoingConnectionRequested);
        viewerController.requestOutgoingConnection(target);
        // The signal carries the target trimmed of its spaces.
        QCOMPARE(outgoing.first().at(0).toString(), target.trimmed());
        QVERIFY(requests.wait(10000));
        QTRY_COMPARE(viewerController.state(), SessionState::WaitingForApproval);
        // The viewer's first change is Connecting and its last is Waiting for approval, while the
        // host sits in WaitingForApproval.
        QCOMPARE(viewerStates.first(), change(SessionState::Connecting, QStringLiteral("Connecting")));
        QCOMPARE(texts(viewerStates).last(), QStringLiteral("Waiting for approval"));
        QCOMPARE(hostStates.last(), change(SessionState::WaitingForApproval, QStringLiteral("Waiting for approval")));

        const auto request = requests.first().at(0).value<IncomingRequest>();
        // The viewer's configured name is expected as both the requester name and the requester
        // device.
        const QString viewerName = viewer->config->value(QStringLiteral("device.name")).toString();
        QVERIFY(!request.sessionId.isEmpty());
        QCOMPARE(request.requesterDeviceId, viewerController.deviceId());
        QCOMPARE(request.requesterName, viewerName);
        QCOMPARE(request.requesterDevice, viewerName);
        QCOMPARE(request.region, QStringLiteral("Test Region"));
        QCOMPARE(request.sessionType, QStringLiteral("Remote Control"));
        QCOMPARE(request.requestedPermissions, defaultRequestedPermissions());
        // The request carries 10 approval minutes, not the 30 the host grants below.
        QCOMPARE(request.approvalMinutes, 10);
        QCOMPARE(host->auditEvents(QStringLiteral("incoming_request_presented")).first().value(QStringLiteral("session_id")).toString(),
                 request.sessionId);

        PermissionSet viewAndClipboard;
        // Only clipboard is set on a default PermissionSet; the viewer is later told remote
        // control is off.
        viewAndClipboard.clipboard = true;
        QSignalSpy hostActivated(&hostController, &SessionController::hostSessionActivated);
        QSignalSpy viewerActivated(&viewerController, &SessionController::viewerSessionActivated);
        QSignalSpy control(&viewerController, &SessionController::remoteControlPermissionChanged);
        hostController.approveIncomingRequest(request.sessionId, viewAndClipboard, 30);
        QVERIFY(viewerActivated.wait(10000));
        QTRY_COMPARE(hostActivated.size(), 1); // the server may tell the viewer before it answers the host
        QCOMPARE(hostActivated.first().at(0).toString(), viewerName);
        QCOMPARE(hostController.state(), SessionState::Connected);
        QCOMPARE(viewerController.state(), SessionState::Connected);
        QCOMPARE(viewerActivated.first().at(0).toString(), hostController.deviceId());
        QCOMPARE(control.last().at(0).toBool(), false);
        QCOMPARE(texts(viewerStates).last(), QStringLiteral("Connected"));
        // The viewer's quality choice reaches the host.
        QTRY_COMPARE(hostController.appliedQualityMode(), QStringLiteral("HD"));

        // The host's start record holds the granted permissions and the 30 minutes, not what was
        // requested.
        const QJsonObject hostStart = host->auditEvents(QStringLiteral("session_started")).first();
        QCOMPARE(hostStart.value(QStringLiteral("mode")).toString(), QStringLiteral("host"));
        QCOMPARE(hostStart.value(QStringLiteral("requester")).toString(), viewerName);
        QCOMPARE(hostStart.value(QStringLiteral("approval_minutes")).toInt(), 30);
        QCOMPARE(hostStart.value(QStringLiteral("session_id")).toString(), request.sessionId);
        QCOMPARE(permissionsFromJson(hostStart.value(QStringLiteral("permissions"))), viewAndClipboard);
        const QJsonObject viewerStart = viewer->auditEvents(QStringLiteral("session_started")).first();
        QCOMPARE(viewerStart.value(QStringLiteral("mode")).toString(), QStringLiteral("viewer"));
        QCOMPARE(viewerStart.value(QStringLiteral("peer")).toString(), hostController.deviceId());
        QCOMPARE(viewerStart.value(QStringLiteral("session_id")).toString(), request.sessionId);
        QCOMPARE(permissionsFromJson(viewerStart.value(QStringLiteral("permissions"))), viewAndClipboard);
        QVERIFY(hasDevice(viewerController, hostController.deviceId()));
        QVERIFY(hasDevice(hostController, viewerController.deviceId()));
    }

    void rejection()
    {
        auto &viewerController = *viewer->controller;
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy viewerStates(&viewerController, &SessionController::stateChanged);
        QSignalSpy ended(&viewerController, &SessionController::sessionDisconnected);
        viewerController.requestOutgoingConnection(host->controller->deviceId());
        QVERIFY(requests.wait(10000));
        // Rejecting the request ends the viewer's attempt, and the viewer returns to Ready with
        // the rejection text.
        host->controller->rejectIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId);
        QVERIFY(ended.wait(10000));
        QCOMPARE(viewerController.state(), SessionState::Ready);
        QCOMPARE(texts(viewerStates).last(), QStringLiteral("Rejected by host user"));
        QCOMPARE(viewer->auditEvents(QStringLiteral("outgoing_connect_rejected")).first().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Rejected by host user"));
        // The host's rejection record may be written later, so it is awaited.
        QTRY_COMPARE(host->auditEvents(QStringLiteral("incoming_request_rejected")).size(), 1);
        QCOMPARE(host->controller->state(), SessionState::Ready);
    }

    void disconnect_data()
    {
        QTest::addColumn<bool>("viewerEnds");
        QTest::newRow("viewer ends") << true;
        QTest::newRow("host ends") << false;
    }

    void disconnect()
    {
        QFETCH(bool, viewerEnds);
        QVERIFY(connectSession(host->controller->deviceId(), defaultRequestedPermissions()));
        // One data row lets the viewer end the session and the other lets the host end it; the
        // other side is checked the same way in both.
        TestClient &ender = viewerEnds ? *viewer : *host;
        TestClient &other = viewerEnds ? *host : *viewer;
        QSignalSpy enderStates(ender.controller.get(), &SessionController::stateChanged);
        QSignalSpy otherStates(other.controller.get(), &SessionController::stateChanged);
        QSignalSpy otherEnded(other.controller.get(), &SessionController::sessionDisconnected);

        ender.controller->disconnectSession();
        // The side that ends goes to Disconnected at once, then to Ready shortly after.
        QCOMPARE(ender.controller->state(), SessionState::Disconnected);
        QVERIFY(otherEnded.wait(10000));
        // The other side goes straight to Ready with the remote-end text.
        QCOMPARE(otherStates.last(), change(SessionState::Ready, QStringLiteral("The remote session ended.")));
        QTRY_COMPARE(ender.controller->state(), SessionState::Ready);
        QCOMPARE(enderStates.first(), change(SessionState::Disconnected, QStringLiteral("Disconnected")));
        QCOMPARE(enderStates.last(), change(SessionState::Ready, QStringLiteral("Ready")));
        const QJsonObject enderEnd = ender.auditEvents(QStringLiteral("session_ended")).first();
        // The audit records the state the session had when it was ended.
        QCOMPARE(enderEnd.value(QStringLiteral("state")).toString(), QStringLiteral("Connected"));
        QCOMPARE(enderEnd.value(QStringLiteral("ended_by")).toString(), QStringLiteral("local"));
        // The side that was left records the end too.
        const QList<QJsonObject> otherEnd = other.auditEvents(QStringLiteral("session_ended"));
        QCOMPARE(otherEnd.size(), 1);
        QCOMPARE(otherEnd.first().value(QStringLiteral("ended_by")).toString(), QStringLiteral("remote"));
        QCOMPARE(otherEnd.first().value(QStringLiteral("session_id")).toString(),
                 enderEnd.value(QStringLiteral("session_id")).toString());
        // After the end, both sides keep each other among their recent devices.
        QVERIFY(hasDevice(*ender.controller, other.controller->deviceId()));
        QVERIFY(hasDevice(*other.controller, ender.controller->deviceId()));
    }

    void disconnectWhileWaitingWithdrawsTheRequest()
    {
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy closed(host->controller.get(), &SessionController::incomingRequestClosed);
        viewer->controller->requestOutgoingConnection(host->controller->deviceId());
        QVERIFY(requests.wait(10000));
        QTRY_COMPARE(viewer->controller->state(), SessionState::WaitingForApproval);
        const QString sessionId = requests.first().at(0).value<IncomingRequest>().sessionId;
        viewer->controller->disconnectSession();
        // The viewer's end record shows it was still waiting for approval.
        QCOMPARE(viewer->auditEvents(QStringLiteral("session_ended")).first().value(QStringLiteral("state")).toString(),
                 QStringLiteral("Waiting for approval"));
        QVERIFY(closed.wait(10000));
        // The host's dialog is closed with the session ID and the withdrawal text.
        QCOMPARE(closed.first(), (QList<QVariant>{sessionId, QStringLiteral("The request was withdrawn.")}));
        QCOMPARE(host->controller->state(), SessionState::Ready);
        QCOMPARE(host->auditEvents(QStringLiteral("incoming_request_withdrawn")).size(), 1);

        // A late click on the closed dialog answers nothing, and the viewer stays out.
        QSignalSpy activated(viewer->controller.get(), &SessionController::viewerSessionActivated);
        // Approving the closed request afterwards activates nothing, and both sides stay in Ready.
        host->controller->approveIncomingRequest(sessionId, defaultRequestedPermissions(), 10);
        QTest::qWait(500);
        QVERIFY(activated.isEmpty());
        QCOMPARE(host->controller->state(), SessionState::Ready);
        QCOMPARE(viewer->controller->state(), SessionState::Ready);
    }

    void requestWaitsForTheLink()
    {
        // A third client that starts while the server is away.
        server->stop();
        TestClient late;
        // The log is set up again before the new client starts.
        ClientLog::initialize(logDir->path());
        auto &controller = late.startAndInitialize();
        QTRY_VERIFY(!controller.supportCode().isEmpty()); // local fallback
        // Brings the server back on the same address for all three clients.
        QVERIFY(server->start());
        // The host finds the server again by itself (a second "online" in the server's output).
        QTRY_VERIFY_WITH_TIMEOUT(onlineLines(host->controller->deviceId()) == 2, 15000);
        QSignalSpy states(&controller, &SessionController::stateChanged);
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        controller.requestOutgoingConnection(host->controller->deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(), SessionState::WaitingForApproval, 10000);
        // The first two texts are Connecting and then Connecting to service..., because the late
        // client is still bringing up its link.
        QCOMPARE(texts(states).mid(0, 2), (QStringList{QStringLiteral("Connecting"), QStringLiteral("Connecting to service...")}));
        QCOMPARE(texts(states).last(), QStringLiteral("Waiting for approval"));
        // The host receives the request once the link is up.
        QTRY_VERIFY_WITH_TIMEOUT(!requests.isEmpty(), 10000);
    }

    void unknownTargetFails_data()
    {
        QTest::addColumn<QString>("target");
        // One target is an ID nobody has and the other a code nobody has; both give the same
        // answer.
        QTest::newRow("unknown ID") << "000 000 000";
        QTest::newRow("unknown code") << "ZZZ-ZZZ";
    }

    void unknownTargetFails()
    {
        QFETCH(QString, target);
        auto &controller = *viewer->controller;
        QSignalSpy states(&controller, &SessionController::stateChanged);
        QSignalSpy ended(&controller, &SessionController::sessionDisconnected);
        controller.requestOutgoingConnection(target);
        QVERIFY(ended.wait(10000));
        QCOMPARE(states.last(), change(SessionState::Ready, QStringLiteral("No device has this ID or code.")));
        // The failure record keeps the target exactly as it was typed.
        QCOMPARE(viewer->auditEvents(QStringLiteral("outgoing_connect_failed")).first().value(QStringLiteral("target")).toString(),
                 target);
    }

    void offlineHostFails()
    {
        const QString hostId = host->controller->deviceId();
        host.reset(); // its link closes with it
        // A short pause so the server registers the host's link closing before the request.
        QTest::qWait(300);
        QSignalSpy ended(viewer->controller.get(), &SessionController::sessionDisconnected);
        QSignalSpy states(viewer->controller.get(), &SessionController::stateChanged);
        viewer->controller->requestOutgoingConnection(hostId);
        QVERIFY(ended.wait(10000));
        QCOMPARE(states.last(), change(SessionState::Ready, QStringLiteral("The device is offline.")));
        const QJsonObject failed = viewer->auditEvents(QStringLiteral("outgoing_connect_failed")).first();
        // The failure record carries a non-empty error.
        QVERIFY(!failed.value(QStringLiteral("error")).toString().isEmpty());
    }

    void sessionSurvivesAServerRestart()
    {
        QVERIFY(connectSession(host->controller->deviceId(), defaultRequestedPermissions()));
        QSignalSpy hostStates(host->controller.get(), &SessionController::stateChanged);
        QSignalSpy viewerStates(viewer->controller.get(), &SessionController::stateChanged);
        // Stops the server in the middle of a connected session.
        QVERIFY(server->stop());
        // Down for longer than the first reconnect delay: the clients keep trying.
        QTest::qWait(4000);
        QVERIFY(server->start());
        // The server's output runs on across restarts: each device comes online a second time.
        QTRY_VERIFY_WITH_TIMEOUT(onlineLines(host->controller->deviceId()) == 2
                                     && onlineLines(viewer->controller->deviceId()) == 2, 20000);
        for (QSignalSpy *states : {&hostStates, &viewerStates}) {
            // Both sides showed the reconnecting text and then returned to Connected.
            QVERIFY(texts(*states).contains(QStringLiteral("Reconnecting to service...")));
            QTRY_COMPARE(texts(*states).last(), QStringLiteral("Connected"));
        }
        QCOMPARE(host->controller->state(), SessionState::Connected);
        QCOMPARE(viewer->controller->state(), SessionState::Connected);
        // The relay still knows the session: ending it reaches the other side.
        QSignalSpy ended(host->controller.get(), &SessionController::sessionDisconnected);
        viewer->controller->disconnectSession();
        QVERIFY(ended.wait(10000));
    }

    void aSecondViewerIsBusyWhileTheFirstIsAsked()
    {
        TestClient second;
        // The log is set up again before the second viewer starts.
        ClientLog::initialize(logDir->path());
        second.startAndInitialize();
        QTRY_VERIFY_WITH_TIMEOUT(onlineLines(second.controller->deviceId()) == 1, 10000);
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        viewer->controller->requestOutgoingConnection(host->controller->deviceId());
        QVERIFY(requests.wait(10000));
        QSignalSpy secondStates(second.controller.get(), &SessionController::stateChanged);
        // A second request to a host that is already asking its user is turned away, and the
        // host's user still sees only the first.
        second.controller->requestOutgoingConnection(host->controller->deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(second.controller->state(), SessionState::Ready, 10000);
        QCOMPARE(texts(secondStates).last(), QStringLiteral("The device is busy with another session."));
        QCOMPARE(requests.size(), 1);

        QSignalSpy activated(viewer->controller.get(), &SessionController::viewerSessionActivated);
        // The first request can still be approved after the second was refused.
        host->controller->approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId,
                                                 defaultRequestedPermissions(), 10);
        QVERIFY(activated.wait(10000));
        QTRY_COMPARE(host->controller->state(), SessionState::Connected);
    }

    void recentDevicesShowWhoIsOnline()
    {
        QVERIFY(connectSession(host->controller->deviceId(), defaultRequestedPermissions()));
        const QString hostId = host->controller->deviceId();
        const QString viewerId = viewer->controller->deviceId();
        // Returns 1 for online, 0 for offline and -1 when the device is not in the list, so a
        // missing entry is told apart from an offline one.
        auto onlineFlag = [](const SessionController &controller, const QString &id) {
            for (const RecentDevice &device : controller.recentDevices()) {
                if (device.publicId == id)
                    return device.online ? 1 : 0;
            }
            return -1;
        };
        // Each side asks the server for presence after the end; history
        // entries start offline, so only the server's answer says "online".
        const int before = presenceAnswers();
        viewer->controller->disconnectSession();
        // At least two more answers are needed, one for each side's refresh after the end.
        QTRY_VERIFY_WITH_TIMEOUT(presenceAnswers() >= before + 2, 10000);
        QTest::qWait(1000); // every refresh the end started has come back
        QCOMPARE(onlineFlag(*viewer->controller, hostId), 1);
        QCOMPARE(onlineFlag(*host->controller, viewerId), 1);

        const int whileLinked = presenceAnswers();
        viewer.reset(); // it quits; the host's next refresh (every 25 s) sees it gone
        // Allows up to 40 s so the 25 s refresh can run at least once.
        QTRY_VERIFY_WITH_TIMEOUT(presenceAnswers() > whileLinked, 40000);
        // The host then shows the viewer offline.
        QTRY_COMPARE(onlineFlag(*host->controller, viewerId), 0);
    }

    void demonstrationAndNothingPending()
    {
        auto &controller = *host->controller;
        QSignalSpy states(&controller, &SessionController::stateChanged);
        QSignalSpy requests(&controller, &SessionController::incomingRequestAvailable);
        controller.approveIncomingRequest(QStringLiteral("s_demo"), defaultRequestedPermissions(), 10); // nothing pending
        // Rejecting with nothing pending does nothing either, and no state change follows.
        controller.rejectIncomingRequest(QStringLiteral("s_demo"));
        // The demo request is emitted at once, so the spy holds it without waiting.
        controller.simulateIncomingRequest();
        QCOMPARE(requests.size(), 1);
        const auto demo = requests.first().at(0).value<IncomingRequest>();
        QCOMPARE(demo.sessionId, QStringLiteral("s_demo"));
        QCOMPARE(demo.requesterName, QStringLiteral("Corvane Support"));
        QVERIFY(states.isEmpty());
        const QJsonObject presented = host->auditEvents(QStringLiteral("incoming_request_presented")).last();
        // The demo's audit record has no session ID and is marked as a demo, with the fixed device
        // name.
        QVERIFY(!presented.contains(QStringLiteral("session_id")));
        QCOMPARE(presented.value(QStringLiteral("demo")).toBool(), true);
        QCOMPARE(presented.value(QStringLiteral("requester_device")).toString(), QStringLiteral("Windows Laptop"));
        // The demo request goes the ordinary way: the server knows no such session.
        controller.approveIncomingRequest(QStringLiteral("s_demo"), defaultRequestedPermissions(), 10);
        // Two changes follow: the attempt, then the fall back to Ready with the error text.
        QTRY_COMPARE(states.size(), 2);
        QCOMPARE(states.last(), change(SessionState::Ready, QStringLiteral("Unable to accept request. Ask the other side to try again.")));
    }
};

int main(int argc, char **argv)
{
    // Runs this suite alone through runSuites, in the same way as the encryption suite.
    return runSuites(argc, argv, {[](int c, char **v) {
        SessionFlowTest test;
        return QTest::qExec(&test, c, v);
    }});
}

#include "sessionflowtest.moc"
