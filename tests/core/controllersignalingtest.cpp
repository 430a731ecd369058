/*
 * Tests how SessionController handles its signaling link, driven through ControllerFixture's fake
 * server. Each test starts and initializes a controller and waits for the first register_device
 * frame, which shows the link is open. It then pushes signaling frames, holds or answers HTTP
 * requests, and watches the controller's signals with QSignalSpy. The tests cover the registration
 * payload, server errors, reconnecting after a drop, filtering by session id, an answer that
 * arrives before its HTTP reply, host quality updates, and a sign-in sync that keeps the link.
 * runControllerSignalingTest runs the suite through QTest::qExec.
 */
#include "controllerfixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;

class ControllerSignalingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The announcement must carry this controller's device id and the identity's base64 public
    // key. The connect must also be logged together with the signaling URL that was used.
    void connectingAnnouncesTheDevice()
    {
        ControllerFixture fixture;
        auto &controller = fixture.startAndInitialize();
        // The link opens asynchronously, so QTRY_COMPARE polls until exactly one registration
        // frame has reached the server.
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        const QJsonObject payload = fixture.server.framesOfType(QStringLiteral("register_device")).first()
                                        .value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("public_device_id")).toString(), controller.deviceId());
        QCOMPARE(payload.value(QStringLiteral("public_key")).toString(), fixture.identity->publicKeyBase64());
        // Exactly one signaling connection was made, and it carried an empty authorization value.
        QCOMPARE(fixture.server.signalingAuthorizations, QList<QByteArray>{QByteArray()});
        const QJsonObject connected = fixture.logLines(QStringLiteral("Signaling connected.")).first();
        QCOMPARE(connected.value(QStringLiteral("url")).toString(), controller.signalingUrl().toString());
    }

    // The status text is the trimmed message, so "  Slow down.  " becomes "Slow down.". A blank or
    // non-string message falls back to the generic sentence.
    void serverErrorsOnlyChangeTheStatusText_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("status");
        QTest::newRow("message") << QJsonObject{{QStringLiteral("message"), QStringLiteral("  Slow down.  ")}}
                                 << "Slow down.";
        QTest::newRow("blank message") << QJsonObject{{QStringLiteral("message"), QStringLiteral("   ")}}
                                       << "The signaling server reported an error.";
        QTest::newRow("not a string") << QJsonObject{{QStringLiteral("message"), 42}}
                                      << "The signaling server reported an error.";
    }

    // An error frame must cause exactly one stateChanged emission, and the state in it must still
    // be Ready. Only the status text may change.
    void serverErrorsOnlyChangeTheStatusText()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, status);
        ControllerFixture fixture;
        auto &controller = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        // The spy is attached after registration so that state changes made during startup are not
        // counted.
        QSignalSpy states(&controller, &SessionController::stateChanged);
        fixture.server.sendSignaling(QStringLiteral("error"), payload);
        QTRY_COMPARE(states.size(), 1);
        QCOMPARE(states.first(), (QList<QVariant>{QVariant::fromValue(SessionState::Ready), status}));
    }

    // A dropped link must be reported at once as Ready with a reconnecting text, logged once, and
    // flagged through signalingLinkChanged(false). A new link must open only after the delay, and
    // then the device must be registered again and the status restored.
    void dropIsAnnouncedAndReconnectedAfterThreeSeconds()
    {
        ControllerFixture fixture;
        auto &controller = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        QSignalSpy states(&controller, &SessionController::stateChanged);
        // This is a baseline count of HTTP registrations, so a later check can tell whether the
        // reconnect added one.
        const int registrations = fixture.server.requestsTo(QStringLiteral("/api/devices/register")).size();
        QSignalSpy link(&controller, &SessionController::signalingLinkChanged);

        fixture.server.closeSignaling();
        QTRY_VERIFY(!states.isEmpty());
        QCOMPARE(states.first(), (QList<QVariant>{QVariant::fromValue(SessionState::Ready),
                                                  QStringLiteral("Reconnecting to service...")}));
        QCOMPARE(fixture.logLines(QStringLiteral("Signaling disconnected.")).size(), 1);
        QCOMPARE(link.size(), 1);
        QCOMPARE(link.first().first().toBool(), false); // the picture says "Reconnecting…"
        QElapsedTimer clock;
        clock.start();
        // The 8000 ms timeout leaves room for the three-second delay plus the reconnect itself.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.server.framesOfType(QStringLiteral("register_device")).size() == 2, 8000);
        // A lower bound of 2500 ms allows 500 ms of timer slack below the three seconds, yet it
        // still fails if the reconnect happens right away.
        QVERIFY(clock.elapsed() >= 2500);
        QCOMPARE(fixture.server.signalingConnections(), 2);
        // The reconnect is a whole server sync: registered again, status restored. The HTTP
        // registration runs alongside the new link, so it may land after the link's hello.
        QTRY_VERIFY(fixture.server.requestsTo(QStringLiteral("/api/devices/register")).size() > registrations);
        // The last emitted status is the plain "Ready" that the resync restores.
        QCOMPARE(states.last().at(1).toString(), QStringLiteral("Ready"));
        // There must be exactly two link changes, down and then up again.
        QCOMPARE(link.size(), 2);
        QCOMPARE(link.last().first().toBool(), true);
    }

    void messagesForAnotherSessionAreIgnored()
    {
        ControllerFixture fixture;
        // The fake server answers the session request with session s-1, so only frames that name
        // s-1 belong to the viewer.
        fixture.server.answer(QStringLiteral("/api/sessions/request"), 200,
                              R"({"session_id":"s-1","host_device_id":"555 000 111"})");
        auto &viewer = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        viewer.requestOutgoingConnection(QStringLiteral("555 000 111"));
        QTRY_COMPARE(viewer.state(), SessionState::WaitingForApproval);

        QSignalSpy activated(&viewer, &SessionController::viewerSessionActivated);
        // The accept for s-2 must be ignored. Only the following accept for s-1 may activate the
        // session, so the spy expects exactly one.
        fixture.server.sendSignaling(QStringLiteral("accept_request"), {{QStringLiteral("session_id"), QStringLiteral("s-2")}});
        fixture.server.sendSignaling(QStringLiteral("accept_request"), {{QStringLiteral("session_id"), QStringLiteral("s-1")},
                                                                        {QStringLiteral("host_device"), QStringLiteral("555 000 111")}});
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(viewer.state(), SessionState::Connected);

        QSignalSpy ended(&viewer, &SessionController::sessionDisconnected);
        // Both kinds are sent for s-2, even with a quality value. Neither may end the session or
        // change its quality.
        for (const char *type : {"session_ended", "quality_mode_update"})
            fixture.server.sendSignaling(QLatin1String(type), {{QStringLiteral("session_id"), QStringLiteral("s-2")},
                                                               {QStringLiteral("quality_mode"), QStringLiteral("HQ")}});
        // A quality update is for hosts only, even with the right session id.
        fixture.server.sendSignaling(QStringLiteral("quality_mode_update"), {{QStringLiteral("session_id"), QStringLiteral("s-1")},
                                                                             {QStringLiteral("quality_mode"), QStringLiteral("HQ")}});
        // Only this s-1 session_ended ends the session. So the ended spy sees one emission, the
        // quality stays at the "Auto" default, and the state falls back to Ready.
        fixture.server.sendSignaling(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), QStringLiteral("s-1")}});
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(viewer.appliedQualityMode(), QStringLiteral("Auto"));
        QCOMPARE(viewer.state(), SessionState::Ready);
    }

    // Without a session, the kinds that belong to one mean nothing, even
    // when they name no session (as this device then names none either).
    void sessionKindsOutsideASessionAreDropped()
    {
        ControllerFixture fixture;
        auto &client = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        QSignalSpy control(&client, &SessionController::remoteControlPermissionChanged);
        QSignalSpy frames(&client, &SessionController::remoteFrameUpdated);
        QSignalSpy states(&client, &SessionController::stateChanged);
        // The permission update grants every permission, so accepting it would be obvious through
        // remoteControlPermissionChanged.
        const QJsonObject everything{{QStringLiteral("control_input"), true}, {QStringLiteral("view_screen"), true}};
        fixture.server.sendSignaling(QStringLiteral("permission_update"), {{QStringLiteral("permissions"), everything}});
        fixture.server.sendSignaling(QStringLiteral("quality_mode_update"), {{QStringLiteral("quality_mode"), QStringLiteral("HQ")}});
        // The link keeps order: once the error's text shows, the others were read.
        fixture.server.sendSignaling(QStringLiteral("error"), {{QStringLiteral("message"), QStringLiteral("marker")}});
        // A single state change means the error was the only frame that changed state.
        QTRY_COMPARE(states.size(), 1);
        QCOMPARE(states.first().at(1).toString(), QStringLiteral("marker"));
        QVERIFY(control.isEmpty());
        QVERIFY(frames.isEmpty());
        QCOMPARE(client.appliedQualityMode(), QStringLiteral("Auto"));
    }

    // The host's answer travels by signaling, the server's reply to the
    // request by HTTP: the answer may be read first and must not be lost.
    void anAnswerAheadOfTheRequestReplyWaitsForIt_data()
    {
        // The rows give the expected outcome once the held reply is released. An accept leads to
        // Connected, and a reject leads to Ready with the reason as status text. An answer for s-2
        // leaves the viewer waiting, because the reply names s-1.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<QString>("status");
        QTest::newRow("accepted") << "accept_request" << "s-1" << SessionState::Connected << "Connected";
        QTest::newRow("rejected") << "reject_request" << "s-1" << SessionState::Ready << "Busy right now";
        QTest::newRow("another session's") << "accept_request" << "s-2" << SessionState::WaitingForApproval
                                           << "Waiting for approval";
    }

    void anAnswerAheadOfTheRequestReplyWaitsForIt()
    {
        QFETCH(QString, type);
        QFETCH(QString, sessionId);
        QFETCH(SessionState, state);
        QFETCH(QString, status);
        ControllerFixture fixture;
        fixture.server.answer(QStringLiteral("/api/sessions/request"), 200,
                              R"({"session_id":"s-1","host_device_id":"555 000 111"})");
        // Holding the HTTP reply makes sure the signaling answer is read before the session id is
        // known.
        fixture.server.holdAnswers(QStringLiteral("/api/sessions/request"));
        auto &viewer = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        viewer.requestOutgoingConnection(QStringLiteral("555 000 111"));
        // The test waits until the request has reached the server, so the answer arrives while the
        // reply is still pending.
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/sessions/request")).size(), 1);

        QSignalSpy states(&viewer, &SessionController::stateChanged);
        fixture.server.sendSignaling(type, {{QStringLiteral("session_id"), sessionId},
                                            {QStringLiteral("host_device"), QStringLiteral("555 000 111")},
                                            {QStringLiteral("reason"), QStringLiteral("Busy right now")}});
        // Read in order: once this one shows, the answer was read too.
        fixture.server.sendSignaling(QStringLiteral("error"), {{QStringLiteral("message"), QStringLiteral("read")}});
        QTRY_VERIFY(!states.isEmpty() && states.last().at(1).toString() == QLatin1String("read"));
        // Connecting means the early answer was not applied yet, even though it was read.
        QCOMPARE(viewer.state(), SessionState::Connecting);

        // Once the reply is released, the kept answer is applied against the session id that has
        // now been learned.
        fixture.server.releaseHeld();
        QTRY_COMPARE(states.last().at(1).toString(), status);
        QCOMPARE(viewer.state(), state);
    }

    void hostAppliesOnlyItsSessionsQuality()
    {
        ControllerFixture fixture;
        auto &host = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        QSignalSpy requests(&host, &SessionController::incomingRequestAvailable);
        // The payload gives a session type and a requested permission, but no requester name,
        // device or region.
        fixture.server.sendSignaling(QStringLiteral("incoming_request"),
                                     {{QStringLiteral("session_id"), QStringLiteral("s-9")},
                                      {QStringLiteral("viewer_device_id"), QStringLiteral("555 000 111")},
                                      {QStringLiteral("session_type"), QStringLiteral("REMOTE_CONTROL")},
                                      {QStringLiteral("requested_permissions"), QJsonObject{{QStringLiteral("control_input"), true}}}});
        QTRY_COMPARE(requests.size(), 1);
        const auto request = requests.first().at(0).value<IncomingRequest>();
        // The type "REMOTE_CONTROL" is shown as "Remote Control", and the missing fields get fixed
        // default texts.
        QCOMPARE(request.sessionType, QStringLiteral("Remote Control"));
        QCOMPARE(request.requesterName, QStringLiteral("Support Technician"));
        QCOMPARE(request.requesterDevice, QStringLiteral("Windows Device"));
        QCOMPARE(request.region, QStringLiteral("Unknown"));
        // The test expects defaultRequestedPermissions(), not a set built from the single
        // requested key.
        QCOMPARE(request.requestedPermissions, defaultRequestedPermissions());

        QSignalSpy activated(&host, &SessionController::hostSessionActivated);
        host.approveIncomingRequest(QStringLiteral("s-9"), PermissionSet(), 10);
        QTRY_COMPARE(activated.size(), 1);
        // The accept request sent over HTTP must name the approved session and this host's device
        // id.
        const QJsonObject accepted = fixture.server.requestsTo(QStringLiteral("/api/sessions/accept")).first().json();
        QCOMPARE(accepted.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-9"));
        QCOMPARE(accepted.value(QStringLiteral("host_device_id")).toString(), host.deviceId());

        // The mode " full hd " is trimmed and upper-cased, so it is applied as "FULL HD".
        fixture.server.sendSignaling(QStringLiteral("quality_mode_update"), {{QStringLiteral("session_id"), QStringLiteral("s-9")},
                                                                             {QStringLiteral("quality_mode"), QStringLiteral(" full hd ")}});
        // s-8 is not the host's session, so this update must never replace the applied mode.
        fixture.server.sendSignaling(QStringLiteral("quality_mode_update"), {{QStringLiteral("session_id"), QStringLiteral("s-8")},
                                                                             {QStringLiteral("quality_mode"), QStringLiteral("HQ")}});
        QTRY_COMPARE(host.appliedQualityMode(), QStringLiteral("FULL HD"));
        QTest::qWait(100); // the update for another session came in behind it
        QCOMPARE(host.appliedQualityMode(), QStringLiteral("FULL HD"));
    }

    void syncWhileConnectedKeepsTheLink()
    {
        ControllerFixture fixture;
        // The fake login answer lets signIn succeed without a real server.
        fixture.server.answer(QStringLiteral("/api/auth/login"), 200, R"({"token":"t","email":"a@example.com"})");
        auto &controller = fixture.startAndInitialize();
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("register_device")).size(), 1);
        QSignalSpy finished(&controller, &SessionController::authOperationFinished);
        controller.signIn(QStringLiteral("a@example.com"), QStringLiteral("password1"));
        QTRY_COMPARE(finished.size(), 1);
        // Sign-in ran a server sync; the open link was left alone.
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/devices/register")).size(), 2);
        // The pause gives any wrongly triggered reconnect time to show up as a second connection.
        QTest::qWait(200);
        QCOMPARE(fixture.server.signalingConnections(), 1);
        // With the link up, the heartbeat also goes over it (the first sync's
        // may already have, once registration had answered).
        QTRY_VERIFY(!fixture.server.framesOfType(QStringLiteral("heartbeat")).isEmpty());
        // The heartbeat payload must contain the device id and nothing else.
        QCOMPARE(fixture.server.framesOfType(QStringLiteral("heartbeat")).last().value(QStringLiteral("payload")).toObject(),
                 (QJsonObject{{QStringLiteral("public_device_id"), controller.deviceId()}}));
    }
};

// Runs the whole suite and returns QTest's exit code, which is zero when all tests pass.
int runControllerSignalingTest(int argc, char **argv)
{
    ControllerSignalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controllersignalingtest.moc"
