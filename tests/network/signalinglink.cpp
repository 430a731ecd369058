/*
 * Implements the loopback fixture. The constructor starts listening, open connects the client and
 * pairs it with the server-side socket, and peer and receivedByServer expose that socket and what
 * it has received. open must succeed before peer or receivedByServer is called, because both
 * dereference pointers that only open sets.
 */
#include "signalinglink.h"

#include <QHostAddress>
#include <QTest>

namespace mirel::testsupport {

namespace {
// Upper bound for each of the two waits in open.
constexpr int waitMs = 5000;
}

SignalingLink::SignalingLink() : server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
{
    // Port 0 lets the server pick a free port; url reads the real port back through serverPort.
    server.listen(QHostAddress::LocalHost, 0);
}

QUrl SignalingLink::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/signaling?device_id=482 913 775").arg(server.serverPort()));
}

bool SignalingLink::open(const QString &bearerToken)
{
    // Counting from the current number of connected emissions lets open be called again on the
    // same link and wait for a new one.
    const qsizetype connectedBefore = connectedSpy.size();
    client.connectToServer(url(), bearerToken);
    // qWaitFor spins the event loop so the handshake can progress, and returns false on timeout.
    if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, waitMs))
        return false;
    serverEnd.reset(server.nextPendingConnection());
    // The spy is attached as soon as the socket is taken, so text the client sends after
    // connecting is captured.
    serverReceived = std::make_unique<QSignalSpy>(serverEnd.get(), &QWebSocket::textMessageReceived);
    return QTest::qWaitFor([&] { return connectedSpy.size() > connectedBefore; }, waitMs);
}

QWebSocket &SignalingLink::peer() const
{
    return *serverEnd;
}

QStringList SignalingLink::receivedByServer() const
{
    QStringList texts;
    // Each spy entry is one textMessageReceived emission, and its first argument is the text.
    for (const QList<QVariant> &arguments : *serverReceived)
        texts.append(arguments.first().toString());
    return texts;
}

} // namespace mirel::testsupport
