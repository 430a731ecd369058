// What a device must prove and what only its own link may do, over the
// real server: links that cannot sign the challenge never count, a viewer
// withdraws its own request, presence goes only to session partners.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonArray>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

// One server and three HTTP-registered devices are shared by every test. Each test opens its own
// links and closes them at its end, so later tests find the host without a link.
class TstServerTrust : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    // Created in initTestCase, because the base URL is only known once the server has started.
    std::unique_ptr<HttpClient> http;
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Host PC"));
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("Support Laptop"));
    TestDevice strangerDevice = TestDevice::create(QStringLiteral("Stranger"));

    // Builds the signaling URL that names the device by its public ID.
    QUrl url(const TestDevice &device) const { return server.signalingUrl(device.publicId); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
        QVERIFY(http->registerDevice(hostDevice));
        QVERIFY(http->registerDevice(viewerDevice));
        QVERIFY(http->registerDevice(strangerDevice));
    }

    void unprovenLinkNeverCounts_data()
    {
        QTest::addColumn<QString>("fault");
        // unsigned sends no signed registration at all. The other three rows send a signature that
        // must be refused.
        QTest::newRow("host's key, no signature") << QStringLiteral("unsigned");
        QTest::newRow("host's key, stranger's signature") << QStringLiteral("foreign signature");
        QTest::newRow("stranger's key and signature") << QStringLiteral("foreign key");
        QTest::newRow("host's signature for another link") << QStringLiteral("replayed");
    }

    // Links that send the host's ID but cannot sign this link's challenge
    // with the host's key: never online, never handed a request, never
    // displacing the host's own link.
    void unprovenLinkNeverCounts()
    {
        QFETCH(QString, fault);
        // The key the impostor's register_device carries.
        const TestDevice &keyOwner = fault == QLatin1String("foreign key") ? strangerDevice : hostDevice;
        // Opens a link on the host's URL and waits for its challenge. It then sends a registration
        // that cannot prove the host's key: the stranger's signature, or the host's signature over
        // another link's nonce. For unsigned it sends nothing beyond what the KeyOnly opening
        // does.
        auto openImpostor = [&](SignalingPeer &impostor) {
            if (!impostor.open(url(hostDevice), QString(), SignalingPeer::Registration::KeyOnly))
                return false;
            const auto nonce = impostor.waitForChallenge();
            if (!nonce)
                return false;
            // Both rows sign with the stranger. They differ only in keyOwner, that is, whether the
            // link carries the host's key or the stranger's.
            if (fault == QLatin1String("foreign signature") || fault == QLatin1String("foreign key"))
                impostor.sendRegister(hostDevice.publicId, &strangerDevice, *nonce);
            if (fault == QLatin1String("replayed")) {
                // A real answer of the host, but to another link's challenge.
                SignalingPeer elsewhere(hostDevice);
                if (!elsewhere.open(url(hostDevice), QString(), SignalingPeer::Registration::None))
                    return false;
                const auto otherNonce = elsewhere.waitForChallenge();
                if (!otherNonce)
                    return false;
                impostor.sendRegister(hostDevice.publicId, &hostDevice, *otherNonce);
                elsewhere.close();
            }
            return true;
        };
        // The stranger asks, so the viewer's limit for this pair stays untouched.
        auto request = [this]() {
            return http->post(QStringLiteral("/api/sessions/request"),
                                {{QStringLiteral("viewer_device_id"), strangerDevice.publicId},
                                 {QStringLiteral("target"), hostDevice.publicId}},
                                strangerDevice);
        };
        // A refused signature must bring an error message and a policy-violation close. An
        // unsigned link instead stays open but silent.
        const bool signedFault = fault != QLatin1String("unsigned");

        SignalingPeer first(keyOwner);
        QVERIFY(openImpostor(first));
        if (signedFault) {
            const auto error = first.waitFor(QStringLiteral("error"));
            QVERIFY(error);
            QVERIFY(!error->payload.value(QStringLiteral("message")).toString().isEmpty());
            QVERIFY(first.waitForDisconnect());
            QCOMPARE(first.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        } else {
            // Gives the server 100 ms to react before checking that the link was neither closed
            // nor answered.
            QTest::qWait(100);
            QVERIFY(first.isConnected());
            QVERIFY(first.takeAll().isEmpty()); // ignored without an answer
        }
        // With only the impostor connected, the host counts as offline, so the request fails with
        // 409.
        const HttpResult offline = request();
        QCOMPARE(offline.status, 409);
        QCOMPARE(offline.json.value(QStringLiteral("error")).toString(), QStringLiteral("The remote device is offline."));

        // The real host proves itself; a second impostor arrives after it.
        SignalingPeer host(hostDevice), second(keyOwner);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(openImpostor(second));
        // Lets the second impostor's registration be handled before checking that the host's link
        // survived it.
        QTest::qWait(150);
        QVERIFY(host.isConnected());
        const HttpResult delivered = request();
        QCOMPARE(delivered.status, 200);
        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        const QString sessionId = delivered.json.value(QStringLiteral("session_id")).toString();
        QCOMPARE(incoming->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        // Neither impostor may see the request, even though both named the host's ID.
        for (SignalingPeer *impostor : {&first, &second}) {
            for (const Envelope &message : impostor->collectFor(50))
                QVERIFY2(message.type != QLatin1String("incoming_request"), qPrintable(message.type));
        }
        // Answers the request, so no pending request between stranger and host stays behind for
        // later tests.
        QCOMPARE(http->post(QStringLiteral("/api/sessions/reject"),
                              {{QStringLiteral("session_id"), sessionId},
                               {QStringLiteral("host_device_id"), hostDevice.publicId},
                               {QStringLiteral("viewer_device_id"), strangerDevice.publicId}},
                              hostDevice).status, 200);
        first.close();
        second.close();
        host.close();
    }

    void malformedLinksAreRefused()
    {
        // A signed register_device naming another device than the link.
        SignalingPeer confused(viewerDevice);
        // The link is opened for the stranger, but its correctly signed registration names the
        // viewer, so the server refuses it.
        QVERIFY(confused.open(url(strangerDevice), QString(), SignalingPeer::Registration::None));
        const auto nonce = confused.waitForChallenge();
        QVERIFY(nonce);
        confused.sendRegister(viewerDevice.publicId, &viewerDevice, *nonce);
        QVERIFY(confused.waitFor(QStringLiteral("error")));
        QVERIFY(confused.waitForDisconnect());

        // A malformed device_id closes the link.
        SignalingPeer malformed(viewerDevice);
        // open()'s result is not checked because the server may close the link during opening or
        // just after. Only the disconnect and its close code count.
        malformed.open(server.signalingUrl(QStringLiteral("12345")), QString(), SignalingPeer::Registration::None);
        QVERIFY(malformed.waitForDisconnect());
        QCOMPARE(malformed.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // The device is never registered over HTTP before its link opens. The heartbeat's 200 shows
    // the server already knows it from the link, and the later registration with the same key is
    // accepted.
    void neverSeenDeviceProvesItsKeyOnTheLink()
    {
        // A device whose first contact is the signaling link: its proof pins
        // the key, and the HTTP registration must then match it.
        const TestDevice fresh = TestDevice::create(QStringLiteral("Fresh"));
        SignalingPeer link(fresh);
        QVERIFY(link.open(url(fresh)));
        QCOMPARE(http->post(QStringLiteral("/api/devices/heartbeat"),
                              {{QStringLiteral("public_device_id"), fresh.publicId}}, fresh).status, 200);
        QVERIFY(http->registerDevice(fresh));
        link.close();
    }

    void viewerWithdrawsItsRequest()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice), stranger(strangerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        QVERIFY(stranger.open(url(strangerDevice)));
        const HttpResult request = http->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), hostDevice.publicId}},
                                                viewerDevice);
        QCOMPARE(request.status, 200);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        QVERIFY(host.waitFor(QStringLiteral("incoming_request")));
        // Reads the session's state straight from the server's database, without going through the
        // API.
        auto state = [&]() {
            return storeRow(server.databasePath(), QStringLiteral("SELECT state FROM sessions WHERE id = ?"),
                            {sessionId});
        };
        const QJsonObject ended{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                {QStringLiteral("host_device_id"), hostDevice.publicId}};

        // Only the viewer takes its request back.
        host.send(QStringLiteral("session_ended"), ended);
        stranger.send(QStringLiteral("session_ended"), ended);
        QVERIFY(host.collectFor(150).isEmpty());
        QVERIFY(viewer.collectFor(10).isEmpty());
        QCOMPARE(state(), QVariantList{QStringLiteral("pending")});

        // The viewer's own session_ended withdraws the request, and the host receives the same
        // payload unchanged.
        viewer.send(QStringLiteral("session_ended"), ended);
        const auto withdrawn = host.waitFor(QStringLiteral("session_ended"));
        QVERIFY(withdrawn);
        QCOMPARE(withdrawn->payload, ended);
        QCOMPARE(state(), QVariantList{QStringLiteral("withdrawn")});

        // The host's late answer finds nothing to answer.
        for (const QString &path : {QStringLiteral("/api/sessions/accept"), QStringLiteral("/api/sessions/reject")}) {
            const HttpResult late = http->post(path,
                                                 {{QStringLiteral("session_id"), sessionId},
                                                  {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                  {QStringLiteral("host_device_id"), hostDevice.publicId},
                                                  {QStringLiteral("permissions"), permissions(true, true)}},
                                                 hostDevice);
            QCOMPARE(late.status, 409);
        }
        QCOMPARE(state(), QVariantList{QStringLiteral("withdrawn")});
        QVERIFY(viewer.collectFor(100).isEmpty());
        host.close();
        viewer.close();
        stranger.close();
    }

    void devicesMeListsSessionPartners()
    {
        // Fresh devices, so each partner list holds only what this test creates.
        const TestDevice alice = TestDevice::create(QStringLiteral("Alice's PC"));
        const TestDevice bob = TestDevice::create(QStringLiteral("Bob's laptop"));
        const TestDevice carol = TestDevice::create(QStringLiteral("Carol"));
        for (const TestDevice *device : {&alice, &bob, &carol})
            QVERIFY(http->registerDevice(*device));
        SignalingPeer aliceLink(alice), bobLink(bob), carolLink(carol);
        QVERIFY(aliceLink.open(url(alice)));
        QVERIFY(bobLink.open(url(bob)));
        QVERIFY(carolLink.open(url(carol)));
        // On an error, returns a one-element array holding the status, so a failed call shows up
        // in the comparison instead of passing as empty.
        auto devicesOf = [this](const TestDevice &device) {
            const HttpResult r = http->get(QStringLiteral("/api/devices/me"), QString(), device);
            return r.status == 200 ? r.json.value(QStringLiteral("devices")).toArray() : QJsonArray{r.status};
        };
        auto entry = [](const TestDevice &device, bool online) {
            return QJsonObject{{QStringLiteral("public_device_id"), device.publicId},
                               {QStringLiteral("name"), device.name},
                               {QStringLiteral("online"), online}};
        };

        // Bob views Alice twice (one ended, one active); Carol's request is rejected.
        const QString first = establishSession(*http, aliceLink, alice, bobLink, bob, alice.publicId,
                                               permissions(true, false));
        QVERIFY(!first.isEmpty());
        bobLink.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), first}});
        QVERIFY(aliceLink.waitFor(QStringLiteral("session_ended")));
        QVERIFY(!establishSession(*http, aliceLink, alice, bobLink, bob, alice.publicId,
                                  permissions(true, false)).isEmpty());
        // Carol's request is created (200) and then rejected. A rejected request must not make
        // Carol a partner of anyone.
        const HttpResult refused = http->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), carol.publicId},
                                                 {QStringLiteral("target"), alice.publicId}},
                                                carol);
        QCOMPARE(refused.status, 200);
        QCOMPARE(http->post(QStringLiteral("/api/sessions/reject"),
                              {{QStringLiteral("session_id"), refused.json.value(QStringLiteral("session_id"))},
                               {QStringLiteral("viewer_device_id"), carol.publicId},
                               {QStringLiteral("host_device_id"), alice.publicId}},
                              alice).status, 200);

        QCOMPARE(devicesOf(alice), QJsonArray{entry(bob, true)});
        QCOMPARE(devicesOf(bob), QJsonArray{entry(alice, true)});
        QCOMPARE(devicesOf(carol), QJsonArray());
        // Closing Bob's link flips his online flag in Alice's list after a 100 ms wait; the entry
        // itself stays.
        bobLink.close();
        QTest::qWait(100);
        QCOMPARE(devicesOf(alice), QJsonArray{entry(bob, false)});
        aliceLink.close();
        carolLink.close();
    }

    void probingForOnlineDevicesIsLimited()
    {
        // Offline answers cost as much as online ones: a device cannot map
        // who is online by asking for sessions with IDs at will.
        const TestDevice prober = TestDevice::create(QStringLiteral("Prober"));
        QVERIFY(http->registerDevice(prober));
        const QJsonObject ask{{QStringLiteral("viewer_device_id"), prober.publicId},
                              {QStringLiteral("target"), hostDevice.publicId}};
        QList<int> statuses;
        // 31 requests from one device. The first 30 get 409 because the host has no link open at
        // this point, and the 31st is refused with 429. Offline answers therefore count against
        // the same limit.
        for (int i = 0; i < 31; ++i)
            statuses << http->post(QStringLiteral("/api/sessions/request"), ask, prober).status;
        QCOMPARE(statuses.count(409), 30); // the host has no link here: "offline"
        QCOMPARE(statuses.last(), 429);
    }

    // Stops the shared server after every test. The test fails if the stop does not succeed.
    void cleanupTestCase()
    {
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstServerTrust)
#include "tst_server_trust.moc"
