#include "connectionguard.h"

#include "logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace mirel::server {
namespace {

// A peer that does not take the error answer does not keep the socket.
constexpr int closeGraceMs = 5000;
// After an error answer, what is still read (and dropped) before closing.
constexpr int lingerMs = 2000;
constexpr qint64 maxLingerBytes = 1024 * 1024;

QByteArray errorAnswer(int status, const QByteArray &reason, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                                .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
         + "Content-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\n"
         + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString kibText(qint64 bytes)
{
    return QStringLiteral("%1 KiB").arg(bytes / 1024);
}

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, const Limits &limits)
    : QObject(socket),
      socket(socket),
      limits(limits),
      framer(limits.request),
      headerDeadline(new QTimer(this)),
      idleDeadline(new QTimer(this))
{
    headerDeadline->setSingleShot(true);
    headerDeadline->setInterval(limits.headerTimeoutMs);
    idleDeadline->setSingleShot(true);
    idleDeadline->setInterval(limits.idleTimeoutMs);
    connect(headerDeadline, &QTimer::timeout, this, &ConnectionGuard::onHeaderDeadline);
    connect(idleDeadline, &QTimer::timeout, this, &ConnectionGuard::onIdleDeadline);
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &ConnectionGuard::stopWatching);
    idleDeadline->start();
}

void ConnectionGuard::onReadyRead()
{
    idleDeadline->start();
    // The server reads in a transaction: what is available now is exactly
    // what it has not seen yet.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    switch (framer.feed(fresh)) {
    case HttpRequestFramer::Verdict::Fine:
        break;
    case HttpRequestFramer::Verdict::Upgrade:
        // The WebSocket link keeps its own deadlines and limits.
        stopWatching();
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        return;
    case HttpRequestFramer::Verdict::BodyTooLarge:
        refuse(413, "Payload Too Large",
               QStringLiteral("Request body exceeds %1.").arg(kibText(limits.request.maxBodyBytes)));
        return;
    case HttpRequestFramer::Verdict::HeaderTooLarge:
        refuse(431, "Request Header Fields Too Large",
               QStringLiteral("Request header exceeds %1.").arg(kibText(limits.request.maxHeaderBytes)));
        return;
    case HttpRequestFramer::Verdict::Malformed:
        refuse(400, "Bad Request", QStringLiteral("Malformed request."));
        return;
    }
    if (!framer.inHeader())
        headerDeadline->stop();
    else if (!headerDeadline->isActive())
        headerDeadline->start();
    if (socket->bytesToWrite() > limits.maxUnsentBytes) {
        log::warning(QStringLiteral("http"), QStringLiteral("Connection closed: the peer does not read its answers."),
                     {{QStringLiteral("peer"), socket->peerAddress().toString()}});
        stopWatching();
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->abort();
    }
}

void ConnectionGuard::onHeaderDeadline()
{
    refuse(408, "Request Timeout",
           QStringLiteral("Request header not complete within %1 s.").arg(limits.headerTimeoutMs / 1000));
}

void ConnectionGuard::onIdleDeadline()
{
    log::info(QStringLiteral("http"), QStringLiteral("Idle connection closed."),
              {{QStringLiteral("peer"), socket->peerAddress().toString()}});
    stopWatching();
    close();
}

void ConnectionGuard::refuse(int status, const QByteArray &reason, const QString &logText)
{
    log::warning(QStringLiteral("http"), QStringLiteral("Request refused before it was read."),
                 {{QStringLiteral("peer"), socket->peerAddress().toString()},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("reason"), logText}});
    stopWatching();
    // Nothing more of this connection reaches the server.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->write(errorAnswer(status, reason, logText));
    // Reading on for a moment lets a peer that is still sending finish and
    // see the answer, instead of a reset.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::discardIncoming);
    discardIncoming();
    QTimer::singleShot(lingerMs, this, &ConnectionGuard::close);
}

void ConnectionGuard::discardIncoming()
{
    discarded += socket->skip(socket->bytesAvailable());
    if (discarded > maxLingerBytes)
        close();
}

void ConnectionGuard::close()
{
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->disconnectFromHost();
    QTimer::singleShot(closeGraceMs, socket, &QTcpSocket::abort);
}

void ConnectionGuard::stopWatching()
{
    headerDeadline->stop();
    idleDeadline->stop();
}

} // namespace mirel::server
