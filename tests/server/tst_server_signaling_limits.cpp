// The signaling relay's bounds over the real server: what an unproven link
// may send, the size each kind may have, and what a peer that reads too
// slowly or not at all costs the server.
#include "rawsignalinglink.h"
#include "serverprocess.h"
#include "servertestkit.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

constexpr qsizetype KiB = 1024;
constexpr qsizetype MiB = 1024 * 1024;

const QStringList pongOrClose{QString::fromLatin1(RawSignalingLink::pongType),
                              QString::fromLatin1(RawSignalingLink::closeType)};

} // namespace

class TstServerSignalingLimits : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    std::unique_ptr<HttpClient> http;
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Host"));
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("Viewer"));
    TestDevice strangerDevice = TestDevice::create(QStringLiteral("Stranger"));

    QUrl url(const TestDevice &device) const { return server.signalingUrl(device.publicId); }
    qsizetype logCount(const char *text) const { return server.output().count(text); }

    // Opens the host's link and a session whose viewer is a raw link that
    // can stop reading; returns the session id, or empty when a step failed.
    QString rawViewerSession(SignalingPeer &host, RawSignalingLink &viewer)
    {
        if (!host.open(url(hostDevice)) || !viewer.open(server.port(), viewerDevice.publicId) || !viewer.prove(viewerDevice))
            return {};
        QTest::qWait(100);
        const HttpResult request = http->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), hostDevice.publicId}},
                                                viewerDevice);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        if (request.status != 200 || !host.waitFor(QStringLiteral("incoming_request")))
            return {};
        const int accepted = http->post(QStringLiteral("/api/sessions/accept"),
                                          {{QStringLiteral("session_id"), sessionId},
                                           {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                           {QStringLiteral("host_device_id"), hostDevice.publicId},
                                           {QStringLiteral("permissions"), permissions(true, true)}},
                                          hostDevice).status;
        if (accepted != 200 || viewer.readUntil({QStringLiteral("accept_request")}, 3000).isEmpty())
            return {};
        return sessionId;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
        QVERIFY(http->registerDevice(hostDevice));
        QVERIFY(http->registerDevice(viewerDevice));
        QVERIFY(http->registerDevice(strangerDevice));
    }

    void anUnprovenLinkCannotSendLargeMessages_data()
    {
        QTest::addColumn<qsizetype>("messageBytes"); // a heartbeat of this size
        QTest::addColumn<qsizetype>("frameBytes");   // in frames of this size; 0: only a header claiming it
        QTest::addColumn<int>("closeCode");          // 0: the link stays open
        QTest::newRow("64 KiB") << 64 * KiB << 64 * KiB << 0;
        QTest::newRow("64 KiB + 1 in small frames")
            << 64 * KiB + 1 << 16 * KiB << int(QWebSocketProtocol::CloseCodePolicyViolated);
        // Refused from the frame's header, before its payload is read.
        QTest::newRow("200 KiB in one frame")
            << 200 * KiB << 200 * KiB << int(QWebSocketProtocol::CloseCodeTooMuchData);
        QTest::newRow("15 MiB claimed, nothing sent")
            << 15 * MiB << qsizetype(0) << int(QWebSocketProtocol::CloseCodeTooMuchData);
    }

    void anUnprovenLinkCannotSendLargeMessages()
    {
        QFETCH(qsizetype, messageBytes);
        QFETCH(qsizetype, frameBytes);
        QFETCH(int, closeCode);
        // The server's log says how it closed the link; the client may see a
        // reset instead of the close frame when unread data was pending.
        const QByteArray closedWith = QStringLiteral("\"close_code\":%1,").arg(closeCode).toUtf8();
        const qsizetype closedBefore = server.output().count(closedWith);
        RawSignalingLink link;
        QVERIFY(link.open(server.port(), strangerDevice.publicId));
        if (frameBytes > 0)
            link.sendText(messageOfSize(QStringLiteral("heartbeat"), QString(), messageBytes), frameBytes);
        else
            link.sendFrameHeader(quint64(messageBytes));
        // A pong answered before any close frame: the link was open after the message.
        link.sendPing();
        const QList<Envelope> seen = link.readUntil(pongOrClose, 5000);
        QVERIFY(!seen.isEmpty());
        link.abort();
        if (closeCode == 0) {
            QCOMPARE(seen.last().type, QString::fromLatin1(RawSignalingLink::pongType));
            return;
        }
        QCOMPARE(seen.last().type, QString::fromLatin1(RawSignalingLink::closeType));
        QTRY_COMPARE(server.output().count(closedWith), closedBefore + 1);
    }

    void anUnprovenLinkMaySendOnlyRegisterAndHeartbeat()
    {
        const char *refusal = "Signaling message refused; the device is not proven yet.";
        // As a client does: a few messages before the proof (its withdrawals),
        // then the proof; the link counts from there on.
        SignalingPeer early(strangerDevice);
        QVERIFY(early.open(url(strangerDevice), QString(), SignalingPeer::Registration::None));
        const auto nonce = early.waitForChallenge();
        QVERIFY(nonce);
        const qsizetype before = logCount(refusal);
        const QJsonObject payload{{QStringLiteral("session_id"), QStringLiteral("00000000-0000-0000-0000-000000000000")}};
        const QStringList refused{QStringLiteral("session_ended"), QStringLiteral("permission_update"),
                                  QStringLiteral("screen_frame"), QStringLiteral("input_event"),
                                  QStringLiteral("generate_one_time_code"), QStringLiteral("Screen_Frame")};
        for (const QString &type : refused)
            early.send(type, payload);
        early.sendText(QStringLiteral("[1,2,3]"));
        for (int i = 0; i < 20; ++i)
            early.send(QStringLiteral("heartbeat"), {});
        QTRY_COMPARE(logCount(refusal), before + refused.size() + 1);
        early.sendRegister(strangerDevice.publicId, &strangerDevice, *nonce);
        spin(100);
        const HttpResult request = http->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), strangerDevice.publicId}},
                                                viewerDevice);
        QCOMPARE(request.status, 200);
        QVERIFY(early.waitFor(QStringLiteral("incoming_request")));

        // A link that keeps sending what it may not is closed: 16 refusals
        // are borne, the 17th is not.
        SignalingPeer abuser(strangerDevice);
        QVERIFY(abuser.open(url(strangerDevice), QString(), SignalingPeer::Registration::None));
        for (int i = 0; i < 16; ++i)
            abuser.send(QStringLiteral("permission_update"), payload);
        QSignalSpy pong(&abuser.socket(), &QWebSocket::pong);
        abuser.socket().ping();
        QVERIFY(pong.wait(3000));
        QVERIFY(abuser.isConnected());
        abuser.send(QStringLiteral("permission_update"), payload);
        QVERIFY(abuser.waitForDisconnect());
        QCOMPARE(abuser.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QVERIFY(early.isConnected());
        QCOMPARE(http->post(QStringLiteral("/api/sessions/reject"),
                              {{QStringLiteral("session_id"), request.json.value(QStringLiteral("session_id"))},
                               {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                               {QStringLiteral("host_device_id"), strangerDevice.publicId}},
                              strangerDevice).status, 200);
        early.close();
    }

    void everyKindHasItsSizeLimit()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        const QString sessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId,
                                                   permissions(true, true));
        QVERIFY(!sessionId.isEmpty());
        struct Case {
            const char *type;
            bool fromHost;
            qsizetype bytes;
            bool relayed;
        };
        const Case cases[] = {
            {"permission_update", true, 64 * KiB, true},
            {"permission_update", true, 64 * KiB + 1, false},
            {"input_event", false, 64 * KiB, true},
            {"input_event", false, 64 * KiB + 1, false},
            {"quality_mode_update", false, 1 * MiB, false},
            {"screen_frame", true, 64 * KiB + 1, true},
            {"screen_frame", true, 4 * MiB, true},
            // Last: its follow-up ends the session.
            {"session_ended", false, 64 * KiB + 1, false},
        };
        const char *refusal = "Signaling message larger than its kind allows; not taken.";
        for (const Case &c : cases) {
            const QString type = QString::fromLatin1(c.type);
            const QString row = QStringLiteral("%1 of %2 bytes").arg(type).arg(c.bytes);
            SignalingPeer &from = c.fromHost ? host : viewer;
            SignalingPeer &to = c.fromHost ? viewer : host;
            const qsizetype refusedBefore = logCount(refusal);
            from.sendText(QString::fromUtf8(messageOfSize(type, sessionId, c.bytes)));
            // A small one after it: the large one arrives first exactly when it is relayed.
            from.send(type, {{QStringLiteral("session_id"), sessionId}, {QStringLiteral("pad"), QStringLiteral("next")}});
            const auto first = to.waitFor(type, 10000);
            QVERIFY2(first, qPrintable(row));
            const bool large = first->payload.value(QStringLiteral("pad")).toString() != QLatin1String("next");
            QVERIFY2(large == c.relayed, qPrintable(row));
            if (large)
                QVERIFY2(to.waitFor(type), qPrintable(row));
            QTRY_COMPARE(logCount(refusal), refusedBefore + (c.relayed ? 0 : 1));
            QVERIFY2(host.isConnected() && viewer.isConnected(), qPrintable(row));
        }
        host.close();
        viewer.close();
    }

    void oversizedMessageClosesLink()
    {
        SignalingPeer peer(strangerDevice);
        QVERIFY(peer.open(url(strangerDevice)));
        // Just under the limit passes (and is dropped: no session).
        peer.send(QStringLiteral("screen_frame"),
                  {{QStringLiteral("session_id"), QStringLiteral("x")},
                   {QStringLiteral("image_base64"), QString(15 * 1024 * 1024, QLatin1Char('A'))}});
        QTest::qWait(300);
        QVERIFY(peer.isConnected());
        peer.sendText(QString(16 * 1024 * 1024 + 10, QLatin1Char('A')));
        QVERIFY(peer.waitForDisconnect(10000));
        QCOMPARE(peer.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        // The server lives on.
        QCOMPARE(http->get(QStringLiteral("/api/devices/me")).status, 200);
    }

    void backPressureDropsOnlyFrames()
    {
        SignalingPeer host(hostDevice);
        RawSignalingLink viewer;
        const QString sessionId = rawViewerSession(host, viewer);
        QVERIFY(!sessionId.isEmpty());

        // The viewer stops reading; the host sends 48 MiB of frames.
        viewer.pauseReading();
        const int frames = 48;
        const QString image(1024 * 1024, QLatin1Char('B'));
        for (int i = 0; i < frames; ++i) {
            host.send(QStringLiteral("screen_frame"), {{QStringLiteral("session_id"), sessionId},
                                                       {QStringLiteral("frame_kind"), QStringLiteral("full")},
                                                       {QStringLiteral("sequence"), i},
                                                       {QStringLiteral("image_base64"), image}});
            QTest::qWait(5);
        }
        QTest::qWait(500);
        const QJsonObject update{{QStringLiteral("session_id"), sessionId},
                                 {QStringLiteral("permissions"), permissions(true, false)}};
        host.send(QStringLiteral("permission_update"), update);
        QTest::qWait(300);

        viewer.resumeReading();
        const QList<Envelope> received = viewer.readUntil({QStringLiteral("permission_update")}, 20000);
        QVERIFY(!received.isEmpty());
        QCOMPARE(received.last().type, QStringLiteral("permission_update"));
        QCOMPARE(received.last().payload, update);
        int delivered = 0;
        int last = -1;
        for (const Envelope &message : received) {
            if (message.type != QLatin1String("screen_frame"))
                continue;
            const int sequence = message.payload.value(QStringLiteral("sequence")).toInt();
            QVERIFY(sequence > last); // in order, gaps only
            last = sequence;
            ++delivered;
        }
        QVERIFY2(delivered > 0 && delivered < frames, qPrintable(QString::number(delivered)));
        host.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QTest::qWait(100);
        host.close();
    }

    void aPeerThatDoesNotReadIsCut()
    {
        // Control messages are never dropped, so the backlog they would
        // build towards a silent peer ends with its link instead, and the
        // server's memory stays bounded while the host goes on.
        SignalingPeer host(hostDevice);
        RawSignalingLink viewer;
        const QString sessionId = rawViewerSession(host, viewer);
        QVERIFY(!sessionId.isEmpty());
        viewer.pauseReading();
        const QByteArray heartbeat = messageOfSize(QStringLiteral("heartbeat"), QString(), 100);
        const QString control = QString::fromUtf8(messageOfSize(QStringLiteral("permission_update"), sessionId, 60 * KiB));
        const QString frame = QString::fromUtf8(messageOfSize(QStringLiteral("screen_frame"), sessionId, 1 * MiB));
        const qint64 baseline = server.residentBytes();
        QVERIFY(baseline > 0);
        qint64 peak = baseline;
        // 160 MiB towards the viewer, five times what may queue towards it,
        // while it keeps its link alive.
        for (int round = 0; round < 80; ++round) {
            host.sendText(frame);
            for (int i = 0; i < 16; ++i)
                host.sendText(control);
            host.sendText(frame);
            viewer.sendText(heartbeat);
            while (host.socket().bytesToWrite() > 0)
                spin(2);
            peak = qMax(peak, server.residentBytes());
        }
        QTRY_COMPARE(logCount("Signaling link closed; its peer does not read."), 1);
        QVERIFY(host.isConnected());
        const qint64 growth = peak - baseline;
        qInfo("server memory: %lld MiB at the start, %lld MiB at most", baseline / MiB, peak / MiB);
        // The queue cap is 24 MiB; what the server has read but not yet
        // handled adds to it on a loaded machine. Unbounded, it was hundreds.
        QVERIFY2(growth < 100 * MiB, qPrintable(QString::number(growth / MiB)));
        // The viewer's device comes back on a new link.
        SignalingPeer again(viewerDevice);
        QVERIFY(again.open(url(viewerDevice)));
        host.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(again.waitFor(QStringLiteral("session_ended")));
        again.close();
        host.close();
    }

    void cleanupTestCase()
    {
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstServerSignalingLimits)
#include "tst_server_signaling_limits.moc"
