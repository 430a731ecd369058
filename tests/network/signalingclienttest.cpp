/*
 * Exercises SignalingClient against a real WebSocket server through SignalingLink. It covers the
 * Authorization header and URL sent on connect, JSON envelopes in both directions, rejection of
 * malformed frames without dropping the link, refusal to send outside the connected state,
 * pending-byte accounting, a normal close, socket error text and the bound on incoming message
 * size. The log directory is created once with the test object and handed to ClientLog in
 * initTestCase, so later slots read their newest record from it. Each slot builds its own
 * SignalingLink, so the port, the spies and the connection are fresh for every test.
 */
#include "signalinglink.h"
#include "storage/clientlog.h"
#include "tempprofile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;
using namespace mirel::network;
using namespace mirel::testsupport;

namespace {

// These texts are compared verbatim with the argument of errorOccurred.
const QString notConnected = QStringLiteral("Signaling socket is not connected.");
const QString invalidMessage = QStringLiteral("Received invalid signaling message.");

// Unpacks the SignalingMessage carried as the first argument of the index-th messageReceived
// emission; the QVariant must hold that type for value() to return it.
SignalingMessage receivedMessage(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).first().value<SignalingMessage>();
}

} // namespace

class SignalingClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // isValid is false when the temporary directory could not be created, and that is checked
        // before the log is pointed there.
        QVERIFY(logDirectory.isValid());
        ClientLog::initialize(logDirectory.path());
    }

    void authorizationHeaderOnlyWithToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("expectedHeader");
        // An empty token must produce no Authorization header at all. The non-ASCII token checks
        // that the header is the UTF-8 bytes of "Bearer " followed by the token.
        QTest::newRow("signed out") << QString() << QByteArray();
        QTest::newRow("signed in") << QStringLiteral("tok.ën-1") << QStringLiteral("Bearer tok.ën-1").toUtf8();
    }

    void authorizationHeaderOnlyWithToken()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, expectedHeader);
        SignalingLink link;
        QVERIFY(link.open(token));

        // request() on the server end is the upgrade request the client actually sent, so these
        // headers are what went over the wire.
        const QNetworkRequest request = link.peer().request();
        QCOMPARE(request.hasRawHeader("Authorization"), !expectedHeader.isEmpty());
        QCOMPARE(request.rawHeader("Authorization"), expectedHeader);
        // query() uses QUrl's default decoded form, so the spaces compare equal to the literal in
        // SignalingLink::url.
        QCOMPARE(link.peer().requestUrl().query(), QStringLiteral("device_id=482 913 775"));
        QVERIFY(link.client.isConnected());

        // The newest log record must be the connect entry, with its url field equal to the link's
        // URL as a string.
        const QJsonObject logged = readJsonLines(logDirectory.path() + QStringLiteral("/logs/client.log")).last();
        QCOMPARE(logged.value(QStringLiteral("message")).toString(), QStringLiteral("Connecting signaling websocket."));
        QCOMPARE(logged.value(QStringLiteral("category")).toString(), QStringLiteral("network"));
        QCOMPARE(logged.value(QStringLiteral("url")).toString(), link.url().toString());
    }

    void envelopeTravelsBothWays()
    {
        SignalingLink link;
        QVERIFY(link.open());

        // Server to client: the wire name accept_request must arrive as the AcceptRequest type
        // with the payload intact.
        link.peer().sendTextMessage(QStringLiteral(R"({"type":"accept_request","payload":{"session_id":"s-7"}})"));
        QTRY_COMPARE(link.messageSpy.size(), 1);
        const SignalingMessage received = receivedMessage(link.messageSpy, 0);
        QCOMPARE(received.type, SignalingMessageType::AcceptRequest);
        QCOMPARE(received.payload.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-7"));

        // Client to server: the expected text is compact, with payload written before type.
        link.client.send({SignalingMessageType::InputEvent, {{QStringLiteral("session_id"), QStringLiteral("s-7")}}});
        QTRY_COMPARE(link.receivedByServer().size(), 1);
        QCOMPARE(link.receivedByServer().first(),
                 QStringLiteral(R"({"payload":{"session_id":"s-7"},"type":"input_event"})"));
        QVERIFY(link.errorSpy.isEmpty());
    }

    // The rows cover broken JSON, non-object roots, an empty frame, a non-string type, names that
    // differ from a known one only by case or a leading space, an unknown name, and a type that
    // appears only inside payload.
    void invalidFrameIsReportedAndLinkStaysUp_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("not json") << QStringLiteral(R"({"type":"heartbeat")");
        QTest::newRow("array") << QStringLiteral(R"([{"type":"heartbeat"}])");
        QTest::newRow("number") << QStringLiteral("42");
        QTest::newRow("text") << QStringLiteral(R"("heartbeat")");
        QTest::newRow("empty") << QString();
        QTest::newRow("numeric type") << QStringLiteral(R"({"type":1,"payload":{}})");
        QTest::newRow("upper-case name") << QStringLiteral(R"({"type":"HEARTBEAT","payload":{}})");
        QTest::newRow("padded name") << QStringLiteral(R"({"type":" heartbeat","payload":{}})");
        QTest::newRow("unknown name") << QStringLiteral(R"({"type":"ping","payload":{}})");
        QTest::newRow("missing type") << QStringLiteral(R"({"payload":{"type":"heartbeat"}})");
    }

    void invalidFrameIsReportedAndLinkStaysUp()
    {
        QFETCH(QString, frame);
        SignalingLink link;
        QVERIFY(link.open());

        link.peer().sendTextMessage(frame);
        // QTRY_COMPARE keeps the event loop running until the error arrives or the default timeout
        // ends.
        QTRY_COMPARE(link.errorSpy.size(), 1);
        QCOMPARE(link.errorSpy.first().first().toString(), invalidMessage);

        // A valid message behind it still arrives, and is the only one.
        link.peer().sendTextMessage(QStringLiteral(R"({"type":"heartbeat"})"));
        // The heartbeat is the only message delivered, so the bad frame never appeared as a
        // message.
        QTRY_COMPARE(link.messageSpy.size(), 1);
        QCOMPARE(receivedMessage(link.messageSpy, 0).type, SignalingMessageType::Heartbeat);
        // The valid frame must not raise a second error.
        QCOMPARE(link.errorSpy.size(), 1);
        QVERIFY(link.client.isConnected());
    }

    void sendOutsideConnectedStateIsReportedAndDropped()
    {
        SignalingLink link;
        // A payload of n=1 marks the copies that must never reach the server, while n=2 below is
        // the one expected to arrive.
        const SignalingMessage dropped{SignalingMessageType::Heartbeat, {{QStringLiteral("n"), 1}}};

        link.client.send(dropped); // never connected
        // connectToServer returns before the handshake completes, so the next send hits the
        // connecting state.
        link.client.connectToServer(link.url(), {});
        link.client.send(dropped); // still connecting
        // Both errors are counted without waiting, so the client reports them during the send call
        // itself.
        QCOMPARE(link.errorSpy.size(), 2);
        QCOMPARE(link.errorSpy.at(0).first().toString(), notConnected);
        QCOMPARE(link.errorSpy.at(1).first().toString(), notConnected);

        // open calls connectToServer again on the same client and waits for the server to accept
        // and for a new connected signal.
        QVERIFY(link.open());
        link.client.send({SignalingMessageType::Heartbeat, {{QStringLiteral("n"), 2}}});
        QTRY_COMPARE(link.receivedByServer().size(), 1);
        QCOMPARE(link.receivedByServer().first(), QStringLiteral(R"({"payload":{"n":2},"type":"heartbeat"})"));

        link.client.disconnectFromServer();
        // Waiting for disconnected makes sure the next send meets the closed state rather than a
        // closing one.
        QTRY_COMPARE(link.disconnectedSpy.size(), 1);
        link.client.send(dropped); // closed
        QCOMPARE(link.errorSpy.size(), 3);
        QCOMPARE(link.errorSpy.last().first().toString(), notConnected);
    }

    void pendingBytesCountsWhatTheSocketHasNotWritten()
    {
        SignalingLink link;
        // With no connection yet, nothing is pending.
        QCOMPARE(link.client.pendingBytes(), 0);
        QVERIFY(link.open());

        // The 512 Ki-character ASCII payload is large enough that the socket cannot write all of
        // it while send is still running.
        const SignalingMessage frame{SignalingMessageType::ScreenFrame,
                                     {{QStringLiteral("image_base64"), QString(512 * 1024, u'A')}}};
        link.client.send(frame);
        // Nothing reaches the network before the event loop runs again.
        QVERIFY(link.client.pendingBytes() >= serializeSignalingMessage(frame).size());
        // Once the event loop runs, the queue drains to zero and the server gets exactly one whole
        // message.
        QTRY_COMPARE(link.client.pendingBytes(), 0);
        QTRY_COMPARE(link.receivedByServer().size(), 1);
    }

    void disconnectClosesNormally()
    {
        SignalingLink link;
        QVERIFY(link.open());
        // The spy on the server end must exist before the close so it sees the server's side of
        // it.
        QSignalSpy serverSawClose(&link.peer(), &QWebSocket::disconnected);

        link.client.disconnectFromServer();
        QTRY_COMPARE(serverSawClose.size(), 1);
        // A client-initiated disconnect uses the normal close code with an empty reason.
        QCOMPARE(link.peer().closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(link.peer().closeReason(), QString());
        QTRY_COMPARE(link.disconnectedSpy.size(), 1);
        QVERIFY(!link.client.isConnected());
        QVERIFY(link.errorSpy.isEmpty());
    }

    void socketErrorIsPassedOnWithTheSocketsText()
    {
        SignalingLink link;
        // The URL is taken before the server closes, so it names a port where nothing is
        // listening.
        const QUrl deadUrl = link.url();
        link.server.close();

        // A plain QWebSocket opened on the same dead URL supplies the platform's error text, which
        // the client must pass on unchanged.
        QWebSocket reference;
        QSignalSpy referenceError(&reference, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        reference.open(deadUrl);
        QTRY_COMPARE(referenceError.size(), 1);

        link.client.connectToServer(deadUrl, {});
        QTRY_COMPARE(link.errorSpy.size(), 1);
        QCOMPARE(link.errorSpy.first().first().toString(), reference.errorString());
        QVERIFY(!link.client.isConnected());
    }

    void largeFrameArrives()
    {
        SignalingLink link;
        QVERIFY(link.open());
        // A 4 MiB heartbeat must arrive as one message; the longer timeout allows for building and
        // moving that much data.
        link.peer().sendTextMessage(paddedHeartbeat(4 * 1024 * 1024));
        QTRY_COMPARE_WITH_TIMEOUT(link.messageSpy.size(), 1, 10000);
    }

    // The socket gives up on the message as soon as it passes the bound and
    // closes the link, rather than buffering it.
    void messageOverTheBoundIsRefused()
    {
        SignalingLink link;
        QVERIFY(link.open());
        QSignalSpy serverSawClose(&link.peer(), &QWebSocket::disconnected);

        // One byte over SignalingClient::maxIncomingMessageBytes, since the ASCII padding makes
        // the character count equal the byte count.
        link.peer().sendTextMessage(paddedHeartbeat(SignalingClient::maxIncomingMessageBytes + 1));
        QTRY_COMPARE_WITH_TIMEOUT(link.disconnectedSpy.size(), 1, 10000);
        QTRY_COMPARE(serverSawClose.size(), 1);
        // The server end sees CloseCodeTooMuchData, and no part of the oversized message was
        // delivered to the client's message spy.
        QCOMPARE(link.peer().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(link.messageSpy.isEmpty());
        QVERIFY(!link.client.isConnected());
    }

private:
    // A valid heartbeat envelope of exactly totalBytes bytes of UTF-8.
    static QString paddedHeartbeat(qsizetype totalBytes)
    {
        // Head and tail are ASCII, so their sizes are byte counts: head is 38 and tail is 3, so
        // totalBytes 100 gives 59 padding x's.
        const QString head = QStringLiteral(R"({"type":"heartbeat","payload":{"pad":")");
        const QString tail = QStringLiteral(R"("}})");
        return head + QString(totalBytes - head.size() - tail.size(), u'x') + tail;
    }

    // One directory serves every slot and lives as long as the test object.
    QTemporaryDir logDirectory;
};

// Called from main to run this suite.
int runSignalingClientTest(int argc, char **argv)
{
    SignalingClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "signalingclienttest.moc"
