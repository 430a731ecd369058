// Hostile input and restarts: SQL metacharacters stored verbatim, malformed
// and oversized input, forged keys; a restart keeps devices, accounts,
// tokens and history.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonArray>
#include <QTest>
#include <QtEndian>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

const QString kNasty = QStringLiteral("Robert'); DROP TABLE devices;-- \" \\ %_ * ` ; /* */ \u00e9\u4e2d\U0001F600");

} // namespace

class TstServerRobustness : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    std::unique_ptr<HttpClient> http;
    TestDevice hostDevice = TestDevice::create(kNasty);
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("x' OR '1'='1"));
    QString openSessionId;
    QString token;

    void expectAlive()
    {
        QCOMPARE(http->get(QStringLiteral("/api/devices/me")).status, 200);
        QCOMPARE(http->post(QStringLiteral("/api/devices/heartbeat"),
                              {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice).status, 200);
    }

    QJsonArray history(const TestDevice &device)
    {
        const HttpResult r = http->get(QStringLiteral("/api/sessions/history"),
                                         QStringLiteral("device_id=") + QString(device.publicId).remove(' '), device);
        return r.json.value(QStringLiteral("sessions")).toArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
    }

    void sqlMetacharactersAreStoredVerbatim()
    {
        QJsonObject registration = hostDevice.registration();
        registration.insert(QStringLiteral("os"), kNasty);
        QCOMPARE(http->post(QStringLiteral("/api/devices/register"), registration, hostDevice).status, 200);
        QVERIFY(http->registerDevice(viewerDevice));

        const QString email = QStringLiteral("o'brien+\"x\"@example.com");
        const QString password = QStringLiteral("pa'ss\"; DROP TABLE accounts;--");
        HttpResult r = http->post(QStringLiteral("/api/auth/register"),
                                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        QCOMPARE(r.status, 201);
        r = http->post(QStringLiteral("/api/auth/login"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("email")).toString(), email);
        token = r.json.value(QStringLiteral("token")).toString();
        QCOMPARE(http->post(QStringLiteral("/api/auth/login"),
                              {{QStringLiteral("email"), QStringLiteral("' OR 1=1 --")},
                               {QStringLiteral("password"), QStringLiteral("' OR 1=1 --")}}).status, 401);

        // Targets and ids made of SQL find nothing and break nothing.
        for (const QString &target : {QStringLiteral("' OR 1=1 --"), QStringLiteral("%"), QStringLiteral("*"), kNasty}) {
            r = http->post(QStringLiteral("/api/sessions/request"),
                             {{QStringLiteral("viewer_device_id"), viewerDevice.publicId}, {QStringLiteral("target"), target}},
                             viewerDevice);
            QCOMPARE(r.status, 404);
        }
        // Not a device ID, so not the signer's: refused before any lookup.
        QCOMPARE(http->get(QStringLiteral("/api/sessions/history"),
                             QStringLiteral("device_id=%27%20OR%201%3D1%20--"), viewerDevice).status, 403);

        // A session whose reason is hostile text; names come back verbatim.
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId)));
        QVERIFY(viewer.open(server.signalingUrl(viewerDevice.publicId), token));
        r = http->post(QStringLiteral("/api/sessions/request"),
                         {{QStringLiteral("viewer_device_id"), viewerDevice.publicId}, {QStringLiteral("target"), hostDevice.publicId}},
                         viewerDevice);
        QCOMPARE(r.status, 200);
        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        QCOMPARE(incoming->payload.value(QStringLiteral("requester_name")).toString(), email);
        QCOMPARE(incoming->payload.value(QStringLiteral("requester_device")).toString(), viewerDevice.name);
        const QString rejectedId = r.json.value(QStringLiteral("session_id")).toString();
        QCOMPARE(http->post(QStringLiteral("/api/sessions/reject"),
                              {{QStringLiteral("session_id"), rejectedId},
                               {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                               {QStringLiteral("host_device_id"), hostDevice.publicId},
                               {QStringLiteral("reason"), kNasty}},
                              hostDevice).status, 200);
        const auto rejected = viewer.waitFor(QStringLiteral("reject_request"));
        QVERIFY(rejected);
        QCOMPARE(rejected->payload.value(QStringLiteral("reason")).toString(), kNasty);

        openSessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId, permissions(true, true));
        QVERIFY(!openSessionId.isEmpty());
        viewer.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), openSessionId}});
        QVERIFY(host.waitFor(QStringLiteral("session_ended")));

        const QJsonArray sessions = history(viewerDevice);
        QCOMPARE(sessions.size(), 2);
        const QJsonObject older = sessions.at(1).toObject();
        QCOMPARE(older.value(QStringLiteral("host_device_name")).toString(), kNasty);
        QCOMPARE(older.value(QStringLiteral("viewer_device_name")).toString(), viewerDevice.name);
        QCOMPARE(older.value(QStringLiteral("reason")).toString(), kNasty);
        host.close();
        viewer.close();
        expectAlive();
    }

    void malformedJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[{\"public_device_id\":\"1\"}]");
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"hello\"");
        QTest::newRow("truncated") << QByteArray("{\"public_device_id\":\"12");
        QTest::newRow("trailing garbage") << QByteArray("{} x");
        QTest::newRow("invalid utf-8") << QByteArray("{\"name\":\"\xff\xfe\"}");
        QTest::newRow("nul bytes") << QByteArray("{\0\0}", 4);
        QTest::newRow("deep nesting") << QByteArray(5000, '[') + QByteArray(5000, ']');
    }

    void malformedJson()
    {
        QFETCH(QByteArray, body);
        for (const QString &path : {QStringLiteral("/api/devices/register"), QStringLiteral("/api/sessions/request"),
                                   QStringLiteral("/api/auth/login"), QStringLiteral("/api/sessions/accept")}) {
            const HttpResult r = http->postRaw(path, body);
            QVERIFY2(r.status == 400, qPrintable(QStringLiteral("%1 answered %2").arg(path).arg(r.status)));
            QVERIFY(r.json.contains(QStringLiteral("error")));
        }
        expectAlive();
    }

    void wrongJsonTypes()
    {
        const QJsonObject body{{QStringLiteral("public_device_id"), QJsonArray{1, 2}},
                               {QStringLiteral("public_key"), QJsonObject{}},
                               {QStringLiteral("name"), 12},
                               {QStringLiteral("viewer_device_id"), true},
                               {QStringLiteral("target"), QJsonValue::Null},
                               {QStringLiteral("session_id"), 3.5},
                               {QStringLiteral("email"), QJsonArray{}},
                               {QStringLiteral("password"), 12345678}};
        // Signed by the host: members that are no device ID name no party of its.
        QCOMPARE(http->post(QStringLiteral("/api/devices/register"), body, hostDevice).status, 400);
        QCOMPARE(http->post(QStringLiteral("/api/devices/one-time-code"), body, hostDevice).status, 403);
        QCOMPARE(http->post(QStringLiteral("/api/sessions/request"), body, hostDevice).status, 403);
        QCOMPARE(http->post(QStringLiteral("/api/sessions/accept"), body, hostDevice).status, 404);
        QCOMPARE(http->post(QStringLiteral("/api/auth/register"), body).status, 400);
        QCOMPARE(http->post(QStringLiteral("/api/auth/login"), body).status, 401);
        expectAlive();
    }

    void oversizedBodies()
    {
        for (const QString &path : {QStringLiteral("/api/devices/register"), QStringLiteral("/api/auth/login"),
                                   QStringLiteral("/api/sessions/history")}) {
            const HttpResult r = http->send(path.endsWith(QStringLiteral("history")) ? "GET" : "POST", path,
                                              "{\"name\":\"" + QByteArray(300 * 1024, 'x') + "\"}");
            QCOMPARE(r.status, 413);
        }
        // Exactly at the limit is read.
        QByteArray body = "{\"name\":\"";
        body += QByteArray(64 * 1024 - body.size() - 2, 'x') + "\"}";
        QCOMPARE(body.size(), 64 * 1024);
        QCOMPARE(http->postRaw(QStringLiteral("/api/auth/login"), body).status, 401);
        expectAlive();
    }

    void malformedSignatureHeaders_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("signature not base64") << QByteArray("X-Corvane-Signature") << QByteArray("%%%not*base64") << 401;
        QTest::newRow("signature too short") << QByteArray("X-Corvane-Signature") << QByteArray(40, 'A').toBase64() << 401;
        // Past the header limit nothing of the request is read.
        QTest::newRow("signature huge") << QByteArray("X-Corvane-Signature") << QByteArray(48 * 1024, 'A') << 431;
        QTest::newRow("time no date") << QByteArray("X-Corvane-Time") << QByteArray("yesterday") << 401;
        QTest::newRow("time not UTC") << QByteArray("X-Corvane-Time")
                                      << QDateTime::currentDateTime().toOffsetFromUtc(3600).toString(Qt::ISODateWithMs).toLatin1() << 401;
        QTest::newRow("device no ID") << QByteArray("X-Corvane-Device") << QByteArray("12345") << 401;
        QTest::newRow("device SQL") << QByteArray("X-Corvane-Device") << QByteArray("' OR 1=1 --") << 401;
    }

    void malformedSignatureHeaders()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        Signing signing{&hostDevice};
        signing.overrides = {{header, value}};
        const HttpResult r = http->post(QStringLiteral("/api/devices/heartbeat"),
                                          {{QStringLiteral("public_device_id"), hostDevice.publicId}}, signing);
        QCOMPARE(r.status, status);
        QVERIFY(r.json.contains(QStringLiteral("error")));
        expectAlive();
    }

    void forgedKeys()
    {
        // Valid header, point not on the curve.
        QByteArray offCurve = hostDevice.publicKeyBlob;
        offCurve[40] = char(offCurve.at(40) ^ 0x01);
        // Right curve point, wrong magic or length.
        QByteArray wrongMagic = hostDevice.publicKeyBlob;
        qToLittleEndian<quint32>(0x31534B45, wrongMagic.data());
        QByteArray wrongLength = hostDevice.publicKeyBlob;
        qToLittleEndian<quint32>(48, wrongLength.data() + 4);
        const TestDevice other = TestDevice::create(QStringLiteral("Other"));
        for (const QByteArray &blob : {offCurve, wrongMagic, wrongLength, hostDevice.publicKeyBlob + QByteArray(1, 'x'),
                                       QByteArray(72, '\0')}) {
            const QJsonObject body{{QStringLiteral("public_device_id"), derivePublicId(blob)},
                                   {QStringLiteral("name"), QStringLiteral("Forger")},
                                   {QStringLiteral("public_key"), QString::fromLatin1(blob.toBase64())}};
            QCOMPARE(http->post(QStringLiteral("/api/devices/register"), body).status, 400);
        }
        // Claiming the host's ID with another real key.
        const QJsonObject stolen{{QStringLiteral("public_device_id"), hostDevice.publicId},
                                 {QStringLiteral("name"), QStringLiteral("Thief")},
                                 {QStringLiteral("public_key"), other.publicKeyBase64()}};
        QCOMPARE(http->post(QStringLiteral("/api/devices/register"), stolen).status, 400);
        // The host's record is untouched.
        QCOMPARE(history(hostDevice).first().toObject().value(QStringLiteral("host_device_name")).toString(), kNasty);
        expectAlive();
    }

    void restartKeepsEverything()
    {
        const quint16 port = server.port();
        QVERIFY(server.stop());
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QCOMPARE(server.port(), port);
        http->setBaseUrl(server.baseUrl());

        // Devices: the pinned key is still the host's.
        QVERIFY(http->registerDevice(hostDevice));
        QCOMPARE(http->post(QStringLiteral("/api/devices/heartbeat"),
                              {{QStringLiteral("public_device_id"), viewerDevice.publicId}}, viewerDevice).status, 200);
        // History.
        const QJsonArray sessions = history(viewerDevice);
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(sessions.first().toObject().value(QStringLiteral("session_id")).toString(), openSessionId);
        QCOMPARE(sessions.first().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("ended"));
        // Accounts.
        const HttpResult login = http->post(QStringLiteral("/api/auth/login"),
                                              {{QStringLiteral("email"), QStringLiteral("O'BRIEN+\"x\"@example.com")},
                                               {QStringLiteral("password"), QStringLiteral("pa'ss\"; DROP TABLE accounts;--")}});
        QCOMPARE(login.status, 200);
        QCOMPARE(http->post(QStringLiteral("/api/auth/register"),
                              {{QStringLiteral("email"), QStringLiteral("o'brien+\"x\"@example.com")},
                               {QStringLiteral("password"), QStringLiteral("whatever123")}}).status, 409);
        // Tokens: the token issued before the restart still names the account.
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId)));
        QVERIFY(viewer.open(server.signalingUrl(viewerDevice.publicId), token));
        QCOMPARE(http->post(QStringLiteral("/api/sessions/request"),
                              {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                               {QStringLiteral("target"), hostDevice.publicId}},
                              viewerDevice).status, 200);
        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        QCOMPARE(incoming->payload.value(QStringLiteral("requester_name")).toString(),
                 QStringLiteral("o'brien+\"x\"@example.com"));
        host.close();
        viewer.close();
    }

    void activeSessionSurvivesRestartWithinGrace()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId)));
        QVERIFY(viewer.open(server.signalingUrl(viewerDevice.publicId)));
        const QString sessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId,
                                                   permissions(true, true));
        QVERIFY(!sessionId.isEmpty());
        QVERIFY(server.stop());
        QVERIFY(host.waitForDisconnect());
        QVERIFY(viewer.waitForDisconnect());
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId)));
        QVERIFY(viewer.open(server.signalingUrl(viewerDevice.publicId)));
        host.send(QStringLiteral("screen_frame"), {{QStringLiteral("session_id"), sessionId},
                                                   {QStringLiteral("frame_kind"), QStringLiteral("full")}});
        QVERIFY(viewer.waitFor(QStringLiteral("screen_frame")));
        viewer.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(host.waitFor(QStringLiteral("session_ended")));
        host.close();
        viewer.close();
    }

    void cleanupTestCase()
    {
        QVERIFY(server.stop());
        const QByteArray log = server.output();
        QVERIFY(!log.contains("DROP TABLE accounts"));
        QVERIFY(!token.isEmpty() && !log.contains(token.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TstServerRobustness)
#include "tst_server_robustness.moc"
