// A consent answers exactly the request its dialog showed, and forged or
// stray answers change nothing. The server here is a recording one on
// loopback, so the test can speak for any device.
#include "controllerfixture.h"

#include "core/recentdevices.h"
#include "protocol/devicesignature.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;
using protocol::DeviceSignature;

namespace {

// Device IDs written with spaces; a later test sends viewerOne's digits with dashes and it counts
// as the same viewer.
const QString viewerOne = QStringLiteral("111 222 333");
const QString viewerTwo = QStringLiteral("444 555 666");

// Builds an incoming_request payload whose requester name is made from the viewer ID; viewing is
// always asked for and control only when control is true.
QJsonObject incoming(const QString &sessionId, const QString &viewer, bool control = true)
{
    return {{QStringLiteral("session_id"), sessionId},
            {QStringLiteral("viewer_device_id"), viewer},
            {QStringLiteral("requester_name"), QStringLiteral("Desk ") + viewer},
            {QStringLiteral("requested_permissions"),
             QJsonObject{{QStringLiteral("view_screen"), true}, {QStringLiteral("control_input"), control}}}};
}

// Collects the session_id of each request to a path, in the order they came, so a test sees
// exactly which sessions were answered.
QStringList bodiesOf(const RecordingHttpServer &server, const QString &path)
{
    QStringList ids;
    for (const RecordedRequest &request : server.requestsTo(path))
        ids << request.json().value(QStringLiteral("session_id")).toString();
    return ids;
}

// A ready host on the recording server.
struct HostFixture : ControllerFixture {
    // Bound in the constructor to the controller the fixture started.
    SessionController &host;
    // Construction waits until the controller has registered on signaling, so requests can be
    // delivered right away.
    HostFixture() : host(startAndInitialize())
    {
        QTRY_COMPARE(server.framesOfType(QStringLiteral("register_device")).size(), 1);
    }

    void deliverRequest(const QString &sessionId, const QString &viewer, bool control = true)
    {
        // Pushes the request through signaling, as the server would for a viewer that asked.
        server.sendSignaling(QStringLiteral("incoming_request"), incoming(sessionId, viewer, control));
    }

    // Brings the host into an approved session s-1 with viewer one.
    void hostSession(qint32 minutes = 10)
    {
        // Spies set up before the request is delivered, so neither signal can be missed.
        QSignalSpy activated(&host, &SessionController::hostSessionActivated);
        QSignalSpy requests(&host, &SessionController::incomingRequestAvailable);
        deliverRequest(QStringLiteral("s-1"), viewerOne);
        QTRY_COMPARE(requests.size(), 1);
        // Approves with the default permissions for the given minutes, then waits for the session
        // to become active.
        host.approveIncomingRequest(QStringLiteral("s-1"), defaultRequestedPermissions(), minutes);
        QTRY_COMPARE(activated.size(), 1);
    }
};

// A ready viewer whose requests the recording server answers with s-1.
struct ViewerFixture : ControllerFixture {
    SessionController &viewer;
    // prepare runs in the member initializer, so viewer is bound to a controller that is already
    // started and registered.
    ViewerFixture() : viewer(prepare(*this)) {}

    static SessionController &prepare(ViewerFixture &self)
    {
        // Any session request is answered with s-1 and host 555 000 111, the ID that askAndWait
        // asks for.
        self.server.answer(QStringLiteral("/api/sessions/request"), 200,
                           R"({"session_id":"s-1","host_device_id":"555 000 111"})");
        SessionController &controller = self.startAndInitialize();
        (void)QTest::qWaitFor([&] { return !self.server.framesOfType(QStringLiteral("register_device")).isEmpty(); });
        return controller;
    }

    bool askAndWait()
    {
        viewer.requestOutgoingConnection(QStringLiteral("555 000 111"));
        // True once the controller waits for approval, false if qWaitFor times out first.
        return QTest::qWaitFor([&] { return viewer.state() == SessionState::WaitingForApproval; });
    }
};

// A device key made as the client makes it, in a profile of its own.
struct PeerIdentity {
    TempProfile profile;
    // Declared after profile and before identity, since members are built in that order and each
    // needs the one before.
    ConfigStore config{profile.configPath(), profile.keyFilePath()};
    DeviceIdentity identity{&config};
    // Creates a key in the fresh profile, as none is there yet.
    PeerIdentity() { identity.loadOrCreate(); }
    QString id() const { return identity.publicId(); }
    QString key() const { return identity.publicKeyBase64(); }
};

// The shape of the known peer keys setting: a list of objects with device ID and public key.
QJsonArray knownKey(const QString &id, const QString &key)
{
    return {QJsonObject{{QStringLiteral("device_id"), id}, {QStringLiteral("public_key"), key}}};
}

} // namespace

class ControllerConsentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // While a dialog is open, another device's request is refused as busy without a dialog, and
    // approving a session id the dialog didn't show sends nothing.
    void theDialogsAnswerGoesToItsRequestAndAnotherDeviceIsBusy()
    {
        HostFixture f;
        QSignalSpy requests(&f.host, &SessionController::incomingRequestAvailable);
        f.deliverRequest(QStringLiteral("s-A"), viewerOne);
        QTRY_COMPARE(requests.size(), 1);
        f.deliverRequest(QStringLiteral("s-B"), viewerTwo);
        // B is refused through the server, with the busy reason, and audited under its own session
        // id.
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).size(), 1);
        QCOMPARE(requests.size(), 1); // B never reaches a dialog
        const QJsonObject refusal = f.server.requestsTo(QStringLiteral("/api/sessions/reject")).first().json();
        QCOMPARE(refusal.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-B"));
        QCOMPARE(refusal.value(QStringLiteral("reason")).toString(), QStringLiteral("The device is busy with another session."));
        QCOMPARE(f.auditEvents(QStringLiteral("incoming_request_rejected")).first().value(QStringLiteral("session_id")).toString(),
                 QStringLiteral("s-B"));

        // The user answers the dialog that showed A.
        f.host.approveIncomingRequest(QStringLiteral("s-B"), defaultRequestedPermissions(), 10); // not what it showed
        // Approving s-A, the request the dialog did show, connects the host.
        f.host.approveIncomingRequest(QStringLiteral("s-A"), defaultRequestedPermissions(), 10);
        QTRY_COMPARE(f.host.state(), SessionState::Connected);
        // Only s-A reached the accept path, so the earlier approval of s-B was dropped.
        QCOMPARE(bodiesOf(f.server, QStringLiteral("/api/sessions/accept")), QStringList{QStringLiteral("s-A")});
    }

    // The server's word on a viewer's key is checked against the viewer's ID;
    // a known ID with another key than last time is pointed out.
    void aRequestersKeyIsCheckedAndAChangeIsShown()
    {
        HostFixture f;
        // viewer's key matches its ID; other's key belongs to a different device.
        const PeerIdentity viewer, other;
        QSignalSpy requests(&f.host, &SessionController::incomingRequestAvailable);
        QJsonObject forged = incoming(QStringLiteral("s-1"), viewer.id());
        // Another device's key under viewer's ID.
        forged.insert(QStringLiteral("viewer_public_key"), other.key());
        f.server.sendSignaling(QStringLiteral("incoming_request"), forged);
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).size(), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).first().json().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("The requesting device's key does not match its ID."));
        // A request whose key doesn't match its ID is refused with a reason and never shown.
        QCOMPARE(requests.size(), 0);

        QJsonObject genuine = incoming(QStringLiteral("s-2"), viewer.id());
        genuine.insert(QStringLiteral("viewer_public_key"), viewer.key());
        f.server.sendSignaling(QStringLiteral("incoming_request"), genuine);
        QTRY_COMPARE(requests.size(), 1);
        // First sight of this ID, so no key change is flagged.
        QVERIFY(!requests.last().at(0).value<IncomingRequest>().keyChanged);
        f.host.approveIncomingRequest(QStringLiteral("s-2"), defaultRequestedPermissions(), 10);
        QTRY_COMPARE(f.host.state(), SessionState::Connected);
        // After approval the host keeps the key under the normalized form of the ID.
        QCOMPARE(QJsonValue::fromVariant(f.config->value(QStringLiteral("security.known_peer_keys"))).toArray(),
                 knownKey(normalizeDeviceId(viewer.id()), viewer.key()));
        // Ending the session lets the host return to Ready, awaited before the next request.
        f.host.disconnectSession();

        // As if this ID had shown another key in an earlier session.
        f.config->setValue(QStringLiteral("security.known_peer_keys"),
                           knownKey(normalizeDeviceId(viewer.id()), other.key()).toVariantList());
        // The same genuine request under a new session id, sent once the host is Ready again.
        genuine.insert(QStringLiteral("session_id"), QStringLiteral("s-3"));
        QTRY_COMPARE(f.host.state(), SessionState::Ready);
        f.server.sendSignaling(QStringLiteral("incoming_request"), genuine);
        QTRY_COMPARE(requests.size(), 2);
        // The stored key differs from the one offered, so the dialog flags a change, and the audit
        // notes the ID as sent together with the session.
        QVERIFY(requests.last().at(0).value<IncomingRequest>().keyChanged);
        const QJsonObject noted = f.auditEvents(QStringLiteral("peer_key_changed")).value(0);
        QCOMPARE(noted.value(QStringLiteral("peer_device_id")).toString(), viewer.id());
        QCOMPARE(noted.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-3"));
    }

    // The viewer checks the host's key against the ID it asked for and ends a
    // session whose host key is someone else's.
    void aHostsKeyIsCheckedAndAChangeIsSaid()
    {
        // hostKey stands for the device asked for; other supplies a key that does not match it.
        const PeerIdentity hostKey, other;
        // knownBefore: the key this viewer kept for the host from an earlier session.
        const auto viewerAsks = [&](ControllerFixture &f, const QString &key,
                                    const QString &knownBefore = QString()) -> SessionController & {
            // The request answer names hostKey's ID, so the key in accept_request is checked
            // against that ID.
            f.server.answer(QStringLiteral("/api/sessions/request"), 200,
                            QJsonDocument(QJsonObject{{QStringLiteral("session_id"), QStringLiteral("s-1")},
                                                      {QStringLiteral("host_device_id"), hostKey.id()}})
                                .toJson());
            SessionController &viewer = f.startAndInitialize();
            // Seeded after start and before the accept arrives, as if kept from an earlier
            // session.
            if (!knownBefore.isEmpty())
                f.config->setValue(QStringLiteral("security.known_peer_keys"),
                                   knownKey(normalizeDeviceId(hostKey.id()), knownBefore).toVariantList());
            (void)QTest::qWaitFor([&] { return !f.server.framesOfType(QStringLiteral("register_device")).isEmpty(); });
            viewer.requestOutgoingConnection(hostKey.id());
            (void)QTest::qWaitFor([&] { return viewer.state() == SessionState::WaitingForApproval; });
            // The host's acceptance, carrying the key under test.
            f.server.sendSignaling(QStringLiteral("accept_request"),
                                   {{QStringLiteral("session_id"), QStringLiteral("s-1")},
                                    {QStringLiteral("host_device"), hostKey.id()},
                                    {QStringLiteral("host_public_key"), key}});
            return viewer;
        };
        {
            ControllerFixture f;
            // A key that doesn't match the host's ID: the viewer disconnects with a message and
            // tells the server with session_ended.
            SessionController &viewer = viewerAsks(f, other.key());
            QSignalSpy states(&viewer, &SessionController::stateChanged);
            QTRY_COMPARE(viewer.state(), SessionState::Disconnected);
            QCOMPARE(states.last().at(1).toString(), QStringLiteral("The host's key does not match its ID. The session was ended."));
            QTRY_COMPARE(f.server.framesOfType(QStringLiteral("session_ended")).size(), 1);
        }
        {
            ControllerFixture f;
            // The right key, but a different one was kept from before: the session goes ahead, the
            // change is said and audited, and the kept key is replaced.
            SessionController &viewer = viewerAsks(f, hostKey.key(), other.key());
            QSignalSpy states(&viewer, &SessionController::stateChanged);
            QTRY_COMPARE(viewer.state(), SessionState::Connected);
            QTRY_COMPARE(states.last().at(1).toString(), QStringLiteral("This device's key has changed since your last session."));
            QCOMPARE(f.auditEvents(QStringLiteral("peer_key_changed")).size(), 1);
            QCOMPARE(QJsonValue::fromVariant(f.config->value(QStringLiteral("security.known_peer_keys"))).toArray(),
                     knownKey(normalizeDeviceId(hostKey.id()), hostKey.key()));
        }
    }

    // A second request from the viewer already asking, with its ID written another way, replaces
    // the open dialog instead of being refused.
    void aRepeatedRequestFromTheAskingViewerReplacesItsDialog()
    {
        HostFixture f;
        QSignalSpy requests(&f.host, &SessionController::incomingRequestAvailable);
        f.deliverRequest(QStringLiteral("s-1"), viewerOne, false);
        QTRY_COMPARE(requests.size(), 1);
        // viewerOne's ID written with dashes, now also asking for control.
        f.deliverRequest(QStringLiteral("s-2"), QStringLiteral("111-222-333"), true);
        QTRY_COMPARE(requests.size(), 2);
        const auto replacement = requests.last().at(0).value<IncomingRequest>();
        QCOMPARE(replacement.sessionId, QStringLiteral("s-2"));
        QVERIFY(replacement.requestedPermissions.controlInput);
        QVERIFY(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).isEmpty());

        // The dialog does not block the window, but this device cannot ask
        // for a session while it is being asked.
        QSignalSpy states(&f.host, &SessionController::stateChanged);
        f.host.requestOutgoingConnection(QStringLiteral("555 000 111"));
        // The state stays WaitingForApproval from the open incoming request, and no session
        // request goes to the server.
        QCOMPARE(f.host.state(), SessionState::WaitingForApproval);
        QCOMPARE(states.last().at(1).toString(), QStringLiteral("Answer the open request first."));
        QVERIFY(f.server.requestsTo(QStringLiteral("/api/sessions/request")).isEmpty());

        // Rejecting the replaced s-1 sends nothing; only s-2 gets a reject, after which the host
        // is Ready.
        f.host.rejectIncomingRequest(QStringLiteral("s-1")); // the replaced request: nothing to answer
        f.host.rejectIncomingRequest(QStringLiteral("s-2"));
        QTRY_COMPARE(f.host.state(), SessionState::Ready);
        QCOMPARE(bodiesOf(f.server, QStringLiteral("/api/sessions/reject")), QStringList{QStringLiteral("s-2")});
    }

    void aRequestWhileHostingIsRefusedAndTheSessionRunsOn()
    {
        HostFixture f;
        // While connected, every new request is refused, even one from the viewer already in
        // session, with no dialog and no state change.
        f.hostSession();
        QSignalSpy requests(&f.host, &SessionController::incomingRequestAvailable);
        QSignalSpy states(&f.host, &SessionController::stateChanged);
        // viewerOne is also the viewer of the running session s-1.
        for (const QString &viewer : {viewerTwo, viewerOne})
            f.deliverRequest(QStringLiteral("s-new-") + viewer, viewer);
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).size(), 2);
        QVERIFY(requests.isEmpty());
        QVERIFY(states.isEmpty());
        QCOMPARE(f.host.state(), SessionState::Connected);
        // The running session still answers to its own id.
        f.server.sendSignaling(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), QStringLiteral("s-new-") + viewerTwo}});
        // Gives the host time to act on that message before the state is checked.
        QTest::qWait(100);
        QCOMPARE(f.host.state(), SessionState::Connected);
    }

    void answersNobodyAskedForChangeNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("accept while idle") << "idle" << "accept_request" << "s-x";
        QTest::newRow("reject while idle") << "idle" << "reject_request" << "s-x";
        QTest::newRow("accept for another request") << "waiting" << "accept_request" << "s-other";
        QTest::newRow("reject for another request") << "waiting" << "reject_request" << "s-other";
        QTest::newRow("accept while viewing") << "viewing" << "accept_request" << "s-1";
        QTest::newRow("reject for another session while viewing") << "viewing" << "reject_request" << "s-other";
        QTest::newRow("reject of the live session") << "viewing" << "reject_request" << "s-1";
        // session_ended writes no dropped-message log line, hence the exception in the wait below.
        QTest::newRow("session end without id while idle") << "idle" << "session_ended" << "";
    }

    void answersNobodyAskedForChangeNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, type);
        QFETCH(QString, sessionId);
        ViewerFixture f;
        SessionController &viewer = f.viewer;
        // idle asks nothing; waiting has asked and awaits approval; viewing has also been accepted
        // as s-1.
        if (situation != QLatin1String("idle"))
            QVERIFY(f.askAndWait());
        if (situation == QLatin1String("viewing")) {
            f.server.sendSignaling(QStringLiteral("accept_request"), {{QStringLiteral("session_id"), QStringLiteral("s-1")}});
            QTRY_COMPARE(viewer.state(), SessionState::Connected);
        }
        const SessionState before = viewer.state();
        QSignalSpy states(&viewer, &SessionController::stateChanged);
        QSignalSpy activated(&viewer, &SessionController::viewerSessionActivated);
        QSignalSpy ended(&viewer, &SessionController::sessionDisconnected);
        // Carries a reason text, which must reach the user in no form, since no stateChanged may
        // fire.
        f.server.sendSignaling(type, {{QStringLiteral("session_id"), sessionId},
                                      {QStringLiteral("reason"), QStringLiteral("Call your bank now")}});
        // Waits for the drop to be logged, except for session_ended, then gives any late effect a
        // further 100 ms.
        QTRY_VERIFY(!f.logLines(QStringLiteral("Signaling message for no waiting request dropped.")).isEmpty()
                    || type == QLatin1String("session_ended"));
        QTest::qWait(100);
        QCOMPARE(viewer.state(), before);
        QVERIFY(states.isEmpty());
        QVERIFY(activated.isEmpty());
        QVERIFY(ended.isEmpty());
    }

    void askingAgainRightAfterGivingUpKeepsTheNewRequest()
    {
        ViewerFixture f;
        SessionController &viewer = f.viewer;
        QVERIFY(f.askAndWait());
        // Giving up and asking again at once; the first request's end must not undo the new
        // request when it returns to Ready later.
        viewer.disconnectSession();
        viewer.requestOutgoingConnection(QStringLiteral("555 000 111"));
        QTRY_COMPARE(viewer.state(), SessionState::WaitingForApproval);
        QTest::qWait(500); // past the end's return to Ready
        QCOMPARE(viewer.state(), SessionState::WaitingForApproval);
        f.server.sendSignaling(QStringLiteral("accept_request"), {{QStringLiteral("session_id"), QStringLiteral("s-1")}});
        QTRY_COMPARE(viewer.state(), SessionState::Connected);
    }

    // A withdrawal made while signaling is down is held until the link is back and the device has
    // answered the server's challenge.
    void aWithdrawalWaitsForAProvenLink()
    {
        ViewerFixture f;
        SessionController &viewer = f.viewer;
        QVERIFY(f.askAndWait());
        // The server drops the signaling link while the viewer is waiting for approval.
        f.server.closeSignaling();
        QTRY_VERIFY(!f.logLines(QStringLiteral("Signaling disconnected.")).isEmpty());
        viewer.disconnectSession(); // gives up while the link is down
        // Nothing is sent while the link is down.
        QVERIFY(f.server.framesOfType(QStringLiteral("session_ended")).isEmpty());

        // The reconnect brings a second register_device, given up to eight seconds.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.framesOfType(QStringLiteral("register_device")).size() == 2, 8000);
        // The challenge is answered with a third register_device, this one signed.
        f.server.sendSignaling(QStringLiteral("auth_challenge"), {{QStringLiteral("nonce"), QStringLiteral("bm9uY2U=")}});
        QTRY_COMPARE(f.server.framesOfType(QStringLiteral("register_device")).size(), 3);
        // After the signed answer, on the same proven link, the withdrawal.
        QTRY_VERIFY(!f.server.framesOfType(QStringLiteral("session_ended")).isEmpty());
        const QList<QJsonObject> frames = f.server.signalingFrames;
        const auto isType = [](const QJsonObject &frame, const char *type) {
            return frame.value(QStringLiteral("type")).toString() == QLatin1String(type);
        };
        // Finds the first register_device that carries a signature, the signed answer.
        const auto signedAnswer = std::find_if(frames.cbegin(), frames.cend(), [&](const QJsonObject &frame) {
            return isType(frame, "register_device")
                   && frame.value(QStringLiteral("payload")).toObject().contains(QStringLiteral("signature"));
        });
        QVERIFY(signedAnswer != frames.cend());
        // The session_ended for s-1 must come after that answer in the recorded frame order.
        QVERIFY(std::any_of(signedAnswer, frames.cend(), [&](const QJsonObject &frame) {
            return isType(frame, "session_ended")
                   && frame.value(QStringLiteral("payload")).toObject().value(QStringLiteral("session_id")).toString()
                          == QLatin1String("s-1");
        }));
    }

    // Each approval minute lasts 600 ms here, so two minutes are 1200 ms.
    void theApprovalEndsTheSessionUnlessExtended()
    {
        HostFixture f;
        f.host.setApprovalMinuteMs(600);
        QSignalSpy times(&f.host, &SessionController::approvalTimeChanged);
        f.hostSession(2);
        QVERIFY(!times.isEmpty());
        // The second argument tells whether an extension is offered.
        QCOMPARE(times.first().at(1).toBool(), false); // more than a minute left: nothing offered yet
        f.host.extendApproval();                       // too early: refused
        QVERIFY(f.auditEvents(QStringLiteral("approval_extended")).isEmpty());
        // Waits until the last minute is reached and an extension is offered.
        QTRY_VERIFY(!times.isEmpty() && times.last().at(1).toBool());
        f.host.extendApproval();
        QCOMPARE(f.auditEvents(QStringLiteral("approval_extended")).size(), 1);
        QVERIFY(!times.last().at(1).toBool());

        // Two minutes of 600 ms have passed since the start: extended, it runs on.
        QTest::qWait(900);
        // Still connected after 900 ms, as the extension moved the end.
        QCOMPARE(f.host.state(), SessionState::Connected);
        QVERIFY(f.auditEvents(QStringLiteral("approval_expired")).isEmpty());

        QSignalSpy ended(&f.host, &SessionController::sessionDisconnected);
        // The extended approval runs out on its own; the session ends locally, is audited as
        // expired and reported to the server.
        QVERIFY(ended.wait(10000));
        QCOMPARE(f.auditEvents(QStringLiteral("approval_expired")).size(), 1);
        const QJsonObject end = f.auditEvents(QStringLiteral("session_ended")).first();
        QCOMPARE(end.value(QStringLiteral("ended_by")).toString(), QStringLiteral("local"));
        QCOMPARE(end.value(QStringLiteral("reason")).toString(), QStringLiteral("approval_expired"));
        QTRY_COMPARE(f.server.framesOfType(QStringLiteral("session_ended")).size(), 1);
    }

    void theDemonstrationWaitsForAQuietDevice()
    {
        HostFixture f;
        QSignalSpy requests(&f.host, &SessionController::incomingRequestAvailable);
        // The demonstration request appears at once, with no wait, and its audit entry is marked
        // demo.
        f.host.simulateIncomingRequest();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(f.auditEvents(QStringLiteral("incoming_request_presented")).first().value(QStringLiteral("demo")).toBool(), true);
        f.host.rejectIncomingRequest(QStringLiteral("s_demo"));
        QCOMPARE(f.auditEvents(QStringLiteral("incoming_request_rejected")).first().value(QStringLiteral("demo")).toBool(), true);
        // Rejecting the demo is audited but sends nothing to the server.
        QVERIFY(f.server.requestsTo(QStringLiteral("/api/sessions/reject")).isEmpty());

        f.hostSession();
        // While hosting, the demonstration is audited but not shown, so the only new signal is the
        // session's real request.
        f.host.simulateIncomingRequest();
        QCOMPARE(requests.size(), 2); // only the session's real request
        QCOMPARE(f.auditEvents(QStringLiteral("incoming_request_presented")).size(), 2);
    }

    void deviceActionsAreSignedByTheDeviceKey()
    {
        HostFixture f;
        // A challenge makes the host send a second register_device carrying a signature.
        f.server.sendSignaling(QStringLiteral("auth_challenge"), {{QStringLiteral("nonce"), QStringLiteral("bm9uY2U=")}});
        QTRY_COMPARE(f.server.framesOfType(QStringLiteral("register_device")).size(), 2);
        // The device's own public key, decoded from base64, checks every signature below.
        const QByteArray publicKey = QByteArray::fromBase64(f.identity->publicKeyBase64().toLatin1());
        const QJsonObject answer = f.server.framesOfType(QStringLiteral("register_device")).last()
                                       .value(QStringLiteral("payload")).toObject();
        // The signature covers the text built from the device id and the nonce as given.
        QVERIFY(DeviceSignature::verifyBase64(
            publicKey, DeviceSignature::signalingChallengeText(f.host.deviceId(), QStringLiteral("bm9uY2U=")),
            answer.value(QStringLiteral("signature")).toString()));

        // Waits until history has been requested, so that signed request is on record.
        QTRY_VERIFY(!f.server.requestsTo(QStringLiteral("/api/sessions/history")).isEmpty());
        f.hostSession();
        // Refused as busy with a signed reject, adding the reject path to the checks.
        f.deliverRequest(QStringLiteral("s-busy"), viewerTwo); // answered with a signed reject
        QTRY_VERIFY(!f.server.requestsTo(QStringLiteral("/api/sessions/reject")).isEmpty());
        // Waits for the device lookup too, so every path below has at least one request.
        QTRY_VERIFY(!f.server.requestsTo(QStringLiteral("/api/devices/me")).isEmpty());
        const QStringList signedPaths = {QStringLiteral("/api/devices/register"), QStringLiteral("/api/devices/one-time-code"),
                                         QStringLiteral("/api/devices/heartbeat"), QStringLiteral("/api/sessions/history"),
                                         QStringLiteral("/api/devices/me"), QStringLiteral("/api/sessions/accept"),
                                         QStringLiteral("/api/sessions/reject")};
        // For the first request to each path, the signed text is the method, the target, the time
        // header and the body.
        for (const QString &path : signedPaths) {
            const RecordedRequest request = f.server.requestsTo(path).first();
            QByteArray target = path.toUtf8();
            // The query, fully encoded, is part of the signed target after a question mark.
            if (!request.query.isEmpty())
                target += '?' + request.query.toString(QUrl::FullyEncoded).toUtf8();
            QCOMPARE(request.header(DeviceSignature::deviceHeader), f.host.deviceId().toUtf8());
            const QString time = QString::fromLatin1(request.header(DeviceSignature::timeHeader));
            // The time header must be fresh relative to now.
            QVERIFY2(DeviceSignature::isFreshTime(time, QDateTime::currentDateTimeUtc()), qPrintable(time));
            QVERIFY2(DeviceSignature::verifyBase64(
                         publicKey, DeviceSignature::httpRequestText(request.method.toLatin1(), target, time, request.body),
                         QString::fromLatin1(request.header(DeviceSignature::signatureHeader))),
                     qPrintable(path));
        }
        // Nothing about an account is signed with the device key.
        QTRY_VERIFY(!f.server.requestsTo(QStringLiteral("/api/auth/providers")).isEmpty());
        // Account endpoints carry no device signature.
        QVERIFY(!f.server.requestsTo(QStringLiteral("/api/auth/providers")).first().hasHeader(DeviceSignature::signatureHeader));
    }
};

// Runs every slot of this class and returns QTest's result, non-zero when a test failed.
int runControllerConsentTest(int argc, char **argv)
{
    ControllerConsentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controllerconsenttest.moc"
