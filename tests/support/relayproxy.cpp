/*
 * Runs a loopback relay between clients and an upstream server, so tests can watch, rewrite or
 * replay signaling. acceptConnections gives each TCP connection a small read buffer and a
 * deadline. routeByRequestLine peeks at the first line and sends "GET /ws/" to the
 * QWebSocketServer, and everything else to a pair of pipes over a new upstream TCP socket. Each
 * accepted WebSocket gets a SignalingLink whose second socket reopens the same path, query and
 * Authorization upstream. carry records each text message, runs the rewrite hook and delivers the
 * result, backlogging early client messages until upstream connects. A close on one side closes or
 * aborts the other.
 */
#include "relayproxy.h"

#include "network/signalingclient.h"
#include "protocol/wiremembers.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <utility>

namespace mirel::testsupport {

namespace {

// A connection that fills this many bytes without a CRLF is aborted.
constexpr qint64 requestLineLimit = 8 * 1024;
constexpr int requestLineTimeoutMs = 10000;
// Caps both each socket's read buffer and how much may be queued for writing on the other side,
// bounding memory per direction.
constexpr qint64 pipeBufferBytes = 256 * 1024;
// For example, with 100 KiB waiting and an empty write queue, one pump writes 64 KiB, sees 64 KiB
// queued (below 256 KiB), and writes the remaining 36 KiB.
constexpr qint64 pipeChunkBytes = 64 * 1024;
constexpr int upstreamTimeoutMs = 10000;
constexpr qsizetype backlogLimit = 64;
// What a client itself takes in one message.
constexpr quint64 messageLimit = network::SignalingClient::maxIncomingMessageBytes;

// Moves what one side sent to the other while the other's queue has room;
// the rest waits in the sender's bounded read buffer.
void pump(QTcpSocket *from, QTcpSocket *to)
{
    // Before upstream connects nothing is read, so bytes stay in the sender until the connected
    // signal pumps them.
    if (to->state() != QAbstractSocket::ConnectedState)
        return;
    // Stops once 256 KiB are queued; the bytesWritten handler resumes the pump as the queue
    // drains.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < pipeBufferBytes)
        to->write(from->read(pipeChunkBytes));
}

// Carries one direction of a byte relay; when the sending side ends, what
// it still held goes over and the other side ends too.
void pipe(QTcpSocket *from, QTcpSocket *to)
{
    QObject::connect(from, &QIODevice::readyRead, to, [from, to] { pump(from, to); });
    QObject::connect(to, &QIODevice::bytesWritten, from, [from, to] { pump(from, to); });
    QObject::connect(to, &QAbstractSocket::connected, from, [from, to] { pump(from, to); });
    // When the sender drops, its leftover bytes are forwarded and the receiver closes gracefully,
    // after writing what it still has pending.
    QObject::connect(from, &QAbstractSocket::stateChanged, to, [from, to](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState)
            return;
        if (to->state() == QAbstractSocket::ConnectedState)
            to->write(from->readAll());
        to->disconnectFromHost();
    });
    // Every socket is the sender of exactly one pipe, so this handler deletes each socket once.
    QObject::connect(from, &QAbstractSocket::stateChanged, from, [from](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            from->deleteLater();
    });
}

} // namespace

QJsonObject RelayProxy::Relayed::json() const
{
    return QJsonDocument::fromJson(message.toUtf8()).object();
}

QString RelayProxy::Relayed::type() const
{
    return typeOf(message);
}

QString RelayProxy::typeOf(const QString &message)
{
    // Text that is not a JSON object, or has no string type, gives an empty string.
    return QJsonDocument::fromJson(message.toUtf8()).object().value(protocol::member::type).toString();
}

QString RelayProxy::withPayload(const QString &message, const std::function<void(QJsonObject &payload)> &change)
{
    // A payload that is not an object reaches the callback as an empty object.
    QJsonObject whole = QJsonDocument::fromJson(message.toUtf8()).object();
    QJsonObject payload = whole.value(protocol::member::payload).toObject();
    change(payload);
    whole.insert(protocol::member::payload, payload);
    // QJsonObject orders keys and the output is compact, so the result need not match the input
    // byte for byte even when the callback changes nothing.
    return QString::fromUtf8(QJsonDocument(whole).toJson(QJsonDocument::Compact));
}

RelayProxy::RelayProxy(const QUrl &upstream, QObject *parent)
    : QObject(parent), upstreamUrl(upstream), upgrades(QStringLiteral("relay"), QWebSocketServer::NonSecureMode)
{
    connect(&listener, &QTcpServer::newConnection, this, &RelayProxy::acceptConnections);
    connect(&upgrades, &QWebSocketServer::newConnection, this, &RelayProxy::acceptSignaling);
    // Port 0 lets the system pick a free port; baseUrl reads it back.
    listener.listen(QHostAddress::LocalHost, 0);
}

RelayProxy::~RelayProxy()
{
    // The links' sockets go first, while the listener that accepted them
    // is still there; none may call back into a proxy being destroyed.
    for (SignalingLink &link : links) {
        // A socket already destroyed leaves its QPointer null; only live sockets are disconnected
        // and deleted.
        for (QWebSocket *socket : {link.client.data(), link.server.data()}) {
            if (socket)
                socket->disconnect();
            delete socket;
        }
    }
    // Connections accepted but not yet routed are children of the listener, and their handlers
    // capture this proxy.
    for (QTcpSocket *socket : listener.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnect();
    for (QObject *child : children())
        child->disconnect();
}

bool RelayProxy::isListening() const
{
    return listener.isListening();
}

QUrl RelayProxy::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
}

void RelayProxy::setRewrite(Rewrite hook)
{
    rewrite = std::move(hook);
}

// Searches from the newest link; a link whose client is gone or not connected is skipped, so an
// older live link of the same device can be used.
bool RelayProxy::inject(const QString &deviceId, Direction direction, const QString &message)
{
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        if (link->deviceId == deviceId && link->client && link->client->state() == QAbstractSocket::ConnectedState) {
            deliver(&*link, direction, message);
            return true;
        }
    }
    return false;
}

QList<RelayProxy::Relayed> RelayProxy::recorded() const
{
    return recordedMessages;
}

void RelayProxy::acceptConnections()
{
    while (QTcpSocket *socket = listener.nextPendingConnection()) {
        // Enough to hold a request line; a connection that never sends one goes.
        socket->setReadBufferSize(requestLineLimit);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        // The timer is the socket's child, so it dies with the socket.
        connect(deadline, &QTimer::timeout, socket, &QAbstractSocket::abort);
        deadline->start(requestLineTimeoutMs);
        connect(socket, &QAbstractSocket::disconnected, this, [socket] { socket->deleteLater(); });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { routeByRequestLine(socket); });
    }
}

// Looks at the request line without taking it: the upgrade and the byte
// relay each need the request whole.
void RelayProxy::routeByRequestLine(QTcpSocket *socket)
{
    // peek leaves the bytes in place for whichever handler takes the connection next.
    const QByteArray head = socket->peek(requestLineLimit);
    if (!head.contains("\r\n")) {
        if (head.size() >= requestLineLimit)
            socket->abort();
        return;
    }
    // Drops this proxy's routing and deletion handlers, so routing happens once and the new owner
    // governs the socket's life.
    socket->disconnect(this);
    delete socket->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    if (head.startsWith("GET /ws/")) {
        // The upgrade bounds the header itself.
        socket->setReadBufferSize(0);
        upgrades.handleConnection(socket);
    } else {
        relayBytes(socket);
    }
}

void RelayProxy::relayBytes(QTcpSocket *client)
{
    auto *server = new QTcpSocket(this);
    // Raised from the request-line limit to the pipe's buffer size.
    client->setReadBufferSize(pipeBufferBytes);
    server->setReadBufferSize(pipeBufferBytes);
    pipe(client, server);
    pipe(server, client);
    server->connectToHost(upstreamUrl.host(), quint16(upstreamUrl.port()));
}

void RelayProxy::acceptSignaling()
{
    while (QWebSocket *client = upgrades.nextPendingConnection())
        openUpstream(client);
}

void RelayProxy::openUpstream(QWebSocket *client)
{
    // An accepted socket has no parent: the proxy owns it from here.
    client->setParent(this);
    const QNetworkRequest asked = client->request();
    auto *server = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A query without the device id member gives an empty device id.
    const QString deviceId = QUrlQuery(asked.url()).queryItemValue(protocol::member::deviceId, QUrl::FullyDecoded);
    // std::list keeps each element's address through later insertions, so the raw link pointer the
    // handlers capture stays valid for the proxy's life.
    SignalingLink *link = &links.emplace_back(SignalingLink{deviceId, client, server, {}});

    for (QWebSocket *socket : {client, server}) {
        // Both sides take no larger message than a signaling client accepts.
        socket->setMaxAllowedIncomingFrameSize(messageLimit);
        socket->setMaxAllowedIncomingMessageSize(messageLimit);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QWebSocket::disconnected, this, [this, link, socket] { closeFrom(link, socket); });
    }
    connect(client, &QWebSocket::textMessageReceived, this,
            [this, link](const QString &message) { carry(link, Direction::ToServer, message); });
    connect(server, &QWebSocket::textMessageReceived, this,
            [this, link](const QString &message) { carry(link, Direction::ToClient, message); });
    connect(server, &QWebSocket::connected, this, [this, link] { flushBacklog(link); });
    // Using server as the context drops this timer if the socket is deleted first.
    QTimer::singleShot(upstreamTimeoutMs, server, [server] {
        if (server->state() != QAbstractSocket::ConnectedState)
            server->abort();
    });

    QUrl url = upstreamUrl;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(asked.url().path());
    url.setQuery(asked.url().query(QUrl::FullyEncoded));
    QNetworkRequest request(url);
    // Only Authorization is copied; the client's other request headers do not go upstream.
    if (asked.hasRawHeader("Authorization"))
        request.setRawHeader("Authorization", asked.rawHeader("Authorization"));
    server->open(request);
}

void RelayProxy::carry(SignalingLink *link, Direction direction, const QString &message)
{
    // Recorded before any rewrite, in arrival order.
    recordedMessages.append({direction, link->deviceId, message});
    // With no hook, the message passes unchanged.
    const QList<QString> passed = rewrite ? rewrite(direction, message) : QList<QString>{message};
    for (const QString &each : passed)
        deliver(link, direction, each);
}

void RelayProxy::deliver(SignalingLink *link, Direction direction, const QString &message)
{
    QWebSocket *target = direction == Direction::ToClient ? link->client : link->server;
    if (target && target->state() == QAbstractSocket::ConnectedState) {
        target->sendTextMessage(message);
        return;
    }
    // Only the client can speak before the other side is open: the server
    // is still answering the upgrade.
    if (direction != Direction::ToServer || !target || target->state() != QAbstractSocket::ConnectingState)
        return;
    // With a limit of 64, an early 65th message closes the client with a policy-violation code.
    if (link->backlog.size() < backlogLimit)
        link->backlog << message;
    else if (link->client)
        link->client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("The relay's backlog is full."));
}

void RelayProxy::flushBacklog(SignalingLink *link)
{
    // Sent in the order received; the exchange leaves the backlog empty.
    for (const QString &message : std::exchange(link->backlog, {}))
        link->server->sendTextMessage(message);
}

// Passes the close on with its code and reason; a side that went without a
// close frame is cut off the same way.
void RelayProxy::closeFrom(SignalingLink *link, QWebSocket *closed)
{
    link->backlog.clear();
    QWebSocket *other = closed == link->client ? link->server : link->client;
    if (!other)
        return;
    // A side that dropped without a close frame reports CloseCodeAbnormalDisconnection, which
    // selects abort below.
    const QWebSocketProtocol::CloseCode code = closed->closeCode();
    if (other->state() == QAbstractSocket::ConnectedState && code != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
        other->close(code, closed->closeReason());
    else
        other->abort();
}

} // namespace mirel::testsupport
