/*
 * Accepts TCP connections for the HTTP server and refuses those past a total or per-address cap
 * with a short 503 answer. incomingConnection() wraps the descriptor through adopt(), which starts
 * server-side TLS when a configuration was given, and then asks refusalFor(). An accepted socket
 * gets a ConnectionGuard, is counted by track() and is handed to QTcpServer's pending queue. The
 * counts drop when a socket is destroyed, not when it disconnects, so open tracks sockets that
 * still exist.
 */
#include "guardedtcpserver.h"

#include "logger.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace mirel::server {
namespace {

// A flood of refusals is one log line per this interval, with the count.
constexpr qint64 refusalLogIntervalMs = 10 * 1000;
// How long a refused peer has to read the 503 before its socket is aborted.
constexpr int refusedCloseGraceMs = 2000;

// Content-Length counts the 50 bytes of the JSON body below, so the two must change together.
const QByteArray busyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
    "Retry-After: 10\r\nContent-Length: 50\r\n\r\n"
    "{\"error\":\"Too many connections. Try again later.\"}";

} // namespace

GuardedTcpServer::GuardedTcpServer(const ConnectionGuard::Limits &limits, const Caps &caps,
                                   std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent), limits(limits), caps(caps), tls(std::move(tls))
{
}

QTcpSocket *GuardedTcpServer::adopt(qintptr socketDescriptor)
{
    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    // When the descriptor cannot be taken over, the socket object is deleted and the connection
    // gets no answer.
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return nullptr;
    }
    if (auto *secure = qobject_cast<QSslSocket *>(socket)) {
        secure->setSslConfiguration(*tls);
        secure->startServerEncryption();
        // The guard only sees decrypted bytes; a handshake gets the header's time.
        QTimer::singleShot(limits.headerTimeoutMs, secure, [secure]() {
            // The timer uses the socket as its context, so it is dropped with the socket. An
            // encrypted socket left after the timeout is untouched.
            if (!secure->isEncrypted())
                secure->abort();
        });
    }
    return socket;
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = adopt(socketDescriptor);
    if (!socket)
        return;
    const QString address = socket->peerAddress().toString();
    if (const QString why = refusalFor(address); !why.isEmpty()) {
        refuse(socket, address, why);
        return;
    }
    new ConnectionGuard(socket, limits);
    track(socket, address);
    // Relayed input is many small messages: waiting to bundle them with the
    // next (Nagle) added several milliseconds to each under load.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Counting happens before the socket is queued, so refusalFor() sees it from the next
    // connection on.
    addPendingConnection(socket);
}

QString GuardedTcpServer::refusalFor(const QString &address) const
{
    // Refused sockets are never counted. For example, with a total cap of 1000 and 1000 counted
    // sockets, every new connection is refused until one of them is destroyed.
    if (open >= caps.total)
        return QStringLiteral("Connection refused: the server has %1 connections open.").arg(open);
    if (openByAddress.value(address) >= caps.perAddress)
        return QStringLiteral("Connection refused: %1 connections are open from this address.")
            .arg(openByAddress.value(address));
    return {};
}

void GuardedTcpServer::track(QTcpSocket *socket, const QString &address)
{
    ++open;
    ++openByAddress[address];
    // The socket may end up owned by a WebSocket; it counts until it is gone.
    connect(socket, &QObject::destroyed, this, [this, address]() {
        --open;
        if (--openByAddress[address] <= 0)
            openByAddress.remove(address);
    });
}

void GuardedTcpServer::refuse(QTcpSocket *socket, const QString &address, const QString &why)
{
    ++refusedSinceLog;
    // The first refusal always logs. Later ones within the interval only add to the count, and the
    // next line reports that count.
    if (!sinceRefusalLog.isValid() || sinceRefusalLog.elapsed() >= refusalLogIntervalMs) {
        log::warning(QStringLiteral("http"), why,
                     {{QStringLiteral("peer"), address},
                      {QStringLiteral("refused"), refusedSinceLog},
                      {QStringLiteral("open"), open},
                      {QStringLiteral("limit_total"), caps.total},
                      {QStringLiteral("limit_per_address"), caps.perAddress}});
        refusedSinceLog = 0;
        sinceRefusalLog.start();
    }
    // The socket is freed either when the peer closes or when the grace timer fires, whichever
    // comes first. The timer has the socket as its context and ends with it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(busyAnswer);
    socket->disconnectFromHost();
    QTimer::singleShot(refusedCloseGraceMs, socket, [socket]() {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace mirel::server
