// Two corvane-server instances behind one load balancer: one PostgreSQL and
// one Redis (both started here), a host linked to the first instance and its
// viewer to the second. A whole session runs across them, and the death of
// an instance takes its devices offline and ends their sessions after the
// grace period.
#include "postgresprocess.h"
#include "redisprocess.h"
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonArray>
#include <QTest>

#include <csignal>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

// Short, so that the test waits seconds, not a minute; the instances renew
// every third of it.
constexpr double claimSeconds = 3.0;
constexpr double graceSeconds = 1.0;

} // namespace

class TstServerInstances : public QObject
{
    Q_OBJECT

private:
    PostgresProcess postgres;
    RedisProcess redis;
    int databases = 0;

    // Two fresh instances on a database of their own, sharing the Redis.
    bool startInstances(ServerProcess &first, ServerProcess &second)
    {
        QString whyNot;
        const QString database = QStringLiteral("instances%1").arg(++databases);
        if (!postgres.createDatabase(database, &whyNot)) {
            qWarning("%s", qPrintable(whyNot));
            return false;
        }
        for (ServerProcess *server : {&first, &second}) {
            server->setConfig({{QStringLiteral("broker_claim_seconds"), claimSeconds}});
            server->setExtraArguments({QStringLiteral("--database"), postgres.url(database),
                                       QStringLiteral("--broker"), redis.url(),
                                       QStringLiteral("--session-grace"), QString::number(graceSeconds)});
            if (!server->start()) {
                qWarning("%s", qPrintable(server->lastError()));
                return false;
            }
        }
        // Each instance reaches Redis before a device links to it.
        for (ServerProcess *server : {&first, &second}) {
            HttpClient http(server->baseUrl());
            if (!QTest::qWaitFor([&http]() { return http.get(QStringLiteral("/healthz")).status == 200; }, 10000))
                return false;
        }
        return true;
    }

    // Two instances, a host linked to the first and a viewer to the second,
    // each registered through the instance it links to.
    struct Split {
        ServerProcess first;
        ServerProcess second;
        TestDevice hostDevice = TestDevice::create(QStringLiteral("Host"));
        TestDevice viewerDevice = TestDevice::create(QStringLiteral("Viewer"));
        SignalingPeer host{hostDevice};
        SignalingPeer viewer{viewerDevice};
    };

    bool linkAcross(Split &split)
    {
        if (!startInstances(split.first, split.second))
            return false;
        HttpClient viaFirst(split.first.baseUrl());
        HttpClient viaSecond(split.second.baseUrl());
        return viaFirst.registerDevice(split.hostDevice) && viaSecond.registerDevice(split.viewerDevice)
            && split.host.open(split.first.signalingUrl(split.hostDevice.publicId))
            && split.viewer.open(split.second.signalingUrl(split.viewerDevice.publicId));
    }

    // The instance's gauge of the sessions it keeps.
    static int activeSessions(HttpClient &http)
    {
        const QByteArray metrics = http.get(QStringLiteral("/metrics")).body;
        for (const QByteArray &line : metrics.split('\n')) {
            if (line.startsWith("corvane_active_sessions "))
                return line.mid(int(qstrlen("corvane_active_sessions "))).toInt();
        }
        return -1;
    }

    static bool isOnline(HttpClient &http, const TestDevice &asker, const QString &deviceId)
    {
        const HttpResult me = http.get(QStringLiteral("/api/devices/me"), QString(), asker);
        for (const QJsonValue &device : me.json.value(QStringLiteral("devices")).toArray()) {
            if (device[QStringLiteral("public_device_id")].toString() == deviceId)
                return device[QStringLiteral("online")].toBool();
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString whyNot;
        if (!postgres.start(&whyNot))
            QSKIP(qPrintable(QStringLiteral("PostgreSQL cannot run here: ") + whyNot));
        if (!redis.start())
            QSKIP(qPrintable(QStringLiteral("Redis cannot run here: ") + redis.lastError()));
    }

    void aSessionRunsAcrossInstances_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::newRow("by ID") << false;
        QTest::newRow("by code") << true;
    }

    void aSessionRunsAcrossInstances()
    {
        QFETCH(bool, byCode);
        Split split;
        QVERIFY(linkAcross(split));
        // Plain references, not a structured binding: older compilers cannot capture one.
        const TestDevice &hostDevice = split.hostDevice;
        const TestDevice &viewerDevice = split.viewerDevice;
        SignalingPeer &host = split.host;
        SignalingPeer &viewer = split.viewer;
        HttpClient viaFirst(split.first.baseUrl());
        HttpClient viaSecond(split.second.baseUrl());

        QString target = hostDevice.publicId;
        if (byCode) {
            const HttpResult code = viaFirst.post(QStringLiteral("/api/devices/one-time-code"),
                                                  {{QStringLiteral("public_device_id"), hostDevice.publicId}},
                                                  hostDevice);
            QCOMPARE(code.status, 200);
            target = code.json.value(QStringLiteral("code")).toString();
        }
        // The viewer asks its own instance; the host answers through it too,
        // so the instance holding the host learns of the session from the other.
        const QString sessionId =
            establishSession(viaSecond, host, hostDevice, viewer, viewerDevice, target, permissions(true, true));
        QVERIFY(!sessionId.isEmpty());

        const QJsonObject frame{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("frame_kind"), QStringLiteral("full")},
                                {QStringLiteral("image_base64"), QStringLiteral("AAAA")}};
        for (int sequence = 0; sequence < 3; ++sequence) {
            QJsonObject numbered = frame;
            numbered.insert(QStringLiteral("sequence"), sequence);
            host.send(QStringLiteral("screen_frame"), numbered);
        }
        for (int sequence = 0; sequence < 3; ++sequence) {
            const auto received = viewer.waitFor(QStringLiteral("screen_frame"));
            QVERIFY(received);
            QCOMPARE(received->payload.value(QStringLiteral("sequence")).toInt(), sequence); // in order
        }
        const QJsonObject input{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("kind"), QStringLiteral("mouse_move")},
                                {QStringLiteral("x"), 10},
                                {QStringLiteral("y"), 20}};
        viewer.send(QStringLiteral("input_event"), input);
        const auto injected = host.waitFor(QStringLiteral("input_event"));
        QVERIFY(injected);
        QCOMPARE(injected->payload, input);

        // Direction holds across instances as on one: a viewer's frame is not relayed.
        viewer.send(QStringLiteral("screen_frame"), frame);
        host.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        const auto ended = viewer.waitFor(QStringLiteral("session_ended"));
        QVERIFY(ended);
        QCOMPARE(ended->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        QVERIFY(host.collectFor(300).isEmpty());
        // Ended for both instances: the viewer's input goes nowhere now.
        viewer.send(QStringLiteral("input_event"), input);
        QVERIFY(host.collectFor(300).isEmpty());
        host.close();
        viewer.close();
    }

    void aCodeAdmitsOnePendingRequest()
    {
        Split split;
        QVERIFY(linkAcross(split));
        HttpClient viaFirst(split.first.baseUrl());
        HttpClient viaSecond(split.second.baseUrl());
        const TestDevice otherViewer = TestDevice::create(QStringLiteral("Other viewer"));
        QVERIFY(viaFirst.registerDevice(otherViewer));
        const HttpResult code = viaFirst.post(QStringLiteral("/api/devices/one-time-code"),
                                              {{QStringLiteral("public_device_id"), split.hostDevice.publicId}},
                                              split.hostDevice);
        QCOMPARE(code.status, 200);
        const QString target = code.json.value(QStringLiteral("code")).toString();
        const HttpResult first = requestSession(viaSecond, split.viewerDevice, target);
        QCOMPARE(first.status, 200);
        QCOMPARE(requestSession(viaFirst, otherViewer, target).status, 409);
        QVERIFY(split.host.waitFor(QStringLiteral("incoming_request")));
        QVERIFY(!split.host.waitFor(QStringLiteral("incoming_request"), 300));
        // The same viewer asking again (its answer lost) withdraws its first request.
        const HttpResult again = requestSession(viaFirst, split.viewerDevice, target);
        QCOMPARE(again.status, 200);
        const auto withdrawn = split.host.waitFor(QStringLiteral("session_ended"));
        QVERIFY(withdrawn);
        QCOMPARE(withdrawn->payload.value(QStringLiteral("session_id")), first.json.value(QStringLiteral("session_id")));
        const auto incoming = split.host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        QCOMPARE(incoming->payload.value(QStringLiteral("session_id")), again.json.value(QStringLiteral("session_id")));
        // Withdrawn over the viewer's link, on the other instance than the host's.
        split.viewer.send(QStringLiteral("session_ended"),
                          {{QStringLiteral("session_id"), incoming->payload.value(QStringLiteral("session_id"))}});
        const auto takenBack = split.host.waitFor(QStringLiteral("session_ended"));
        QVERIFY(takenBack);
        QCOMPARE(takenBack->payload.value(QStringLiteral("session_id")), again.json.value(QStringLiteral("session_id")));
    }

    void aPartyThatMovesKeepsItsSession()
    {
        Split split;
        QVERIFY(linkAcross(split));
        HttpClient viaFirst(split.first.baseUrl());
        HttpClient viaSecond(split.second.baseUrl());
        const QString sessionId = establishSession(viaFirst, split.host, split.hostDevice, split.viewer,
                                                   split.viewerDevice, split.hostDevice.publicId, permissions(true, true));
        QVERIFY(!sessionId.isEmpty());
        QCOMPARE(activeSessions(viaFirst), 1);

        // The host's network changes and the load balancer sends its new link
        // to the viewer's instance: the old one is closed as replaced.
        SignalingPeer moved(split.hostDevice);
        QVERIFY(moved.open(split.second.signalingUrl(split.hostDevice.publicId)));
        QVERIFY(split.host.waitForDisconnect());
        moved.send(QStringLiteral("screen_frame"), {{QStringLiteral("session_id"), sessionId},
                                                    {QStringLiteral("frame_kind"), QStringLiteral("full")},
                                                    {QStringLiteral("sequence"), 1},
                                                    {QStringLiteral("image_base64"), QStringLiteral("AAAA")}});
        QVERIFY(split.viewer.waitFor(QStringLiteral("screen_frame")));
        // The first instance, holding neither party now, lets the session go
        // without ending it.
        QTRY_COMPARE_WITH_TIMEOUT(activeSessions(viaFirst), 0, int((graceSeconds + claimSeconds) * 1000) + 2000);
        QCOMPARE(activeSessions(viaSecond), 1);
        QVERIFY(split.viewer.collectFor(300).isEmpty());
        const QJsonObject input{{QStringLiteral("session_id"), sessionId}, {QStringLiteral("kind"), QStringLiteral("key_down")}};
        split.viewer.send(QStringLiteral("input_event"), input);
        QVERIFY(moved.waitFor(QStringLiteral("input_event")));
        moved.close();
    }

    void aPartyThatLeavesEndsTheSessionOnce()
    {
        Split split;
        QVERIFY(linkAcross(split));
        HttpClient viaSecond(split.second.baseUrl());
        const QString sessionId = establishSession(viaSecond, split.host, split.hostDevice, split.viewer,
                                                   split.viewerDevice, split.hostDevice.publicId, permissions(true, true));
        QVERIFY(!sessionId.isEmpty());
        // Both instances watch the host go: one of them ends the session and
        // the viewer hears it once.
        split.host.close();
        const auto ended = split.viewer.waitFor(QStringLiteral("session_ended"),
                                                int((graceSeconds + claimSeconds) * 1000) + 3000);
        QVERIFY(ended);
        QCOMPARE(ended->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        const QList<Envelope> later = split.viewer.collectFor(int((graceSeconds + claimSeconds) * 1000));
        QVERIFY2(later.isEmpty(), qPrintable(later.isEmpty() ? QString() : later.first().type));
    }

    void anInstanceThatDiesTakesItsDevicesOffline()
    {
        Split split;
        QVERIFY(linkAcross(split));
        const TestDevice &hostDevice = split.hostDevice;
        const TestDevice &viewerDevice = split.viewerDevice;
        SignalingPeer &viewer = split.viewer;
        HttpClient viaFirst(split.first.baseUrl());
        HttpClient viaSecond(split.second.baseUrl());
        // Accepted on the host's instance and silent since: the viewer's
        // instance knows of the session only from the first one's note.
        const HttpResult request = requestSession(viaSecond, viewerDevice, hostDevice.publicId);
        QCOMPARE(request.status, 200);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        QVERIFY(split.host.waitFor(QStringLiteral("incoming_request")));
        QCOMPARE(acceptSession(viaFirst, hostDevice, viewerDevice.publicId, sessionId, permissions(true, true)).status,
                 200);
        QVERIFY(viewer.waitFor(QStringLiteral("accept_request")));
        QVERIFY(isOnline(viaSecond, viewerDevice, hostDevice.publicId));

        // Killed: no link closes, no record is released; only the expiry tells.
        QCOMPARE(::kill(pid_t(split.first.processId()), SIGKILL), 0);
        const int expiryMs = int(claimSeconds * 1000);
        QVERIFY(QTest::qWaitFor([&]() { return !isOnline(viaSecond, viewerDevice, hostDevice.publicId); },
                                expiryMs + 2000));
        const auto ended = viewer.waitFor(QStringLiteral("session_ended"), int(graceSeconds * 1000) + expiryMs + 3000);
        QVERIFY(ended);
        QCOMPARE(ended->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        QCOMPARE(requestSession(viaSecond, viewerDevice, hostDevice.publicId).status, 409);
        viewer.close();
    }

    void healthShowsTheBroker()
    {
        ServerProcess first;
        ServerProcess second;
        QVERIFY(startInstances(first, second));
        HttpClient http(first.baseUrl());
        const HttpResult up = http.get(QStringLiteral("/healthz"));
        QCOMPARE(up.status, 200);
        QCOMPARE(up.json.value(QStringLiteral("broker")).toString(), QStringLiteral("ok"));
        redis.pause();
        const bool reportedDown = QTest::qWaitFor([&http]() { return http.get(QStringLiteral("/healthz")).status == 503; },
                                                  int(claimSeconds * 1000) * 3);
        redis.resume();
        QVERIFY(reportedDown);
        QVERIFY(QTest::qWaitFor([&http]() { return http.get(QStringLiteral("/healthz")).status == 200; }, 15000));
    }
};

QTEST_GUILESS_MAIN(TstServerInstances)
#include "tst_server_instances.moc"
