#pragma once

#include "httprequestframer.h"

#include <QObject>

class QTcpSocket;
class QTimer;

namespace mirel::server {

// Watches one HTTP connection ahead of the HTTP server, which reads whole
// bodies before routing: refuses a request that breaks a limit before its
// body is read, and closes connections that stall.
class ConnectionGuard : public QObject
{
    Q_OBJECT

public:
    struct Limits {
        HttpRequestFramer::Limits request;
        int headerTimeoutMs = 10 * 1000;
        int idleTimeoutMs = 60 * 1000;
        // Answers waiting for a peer that sends requests but reads nothing.
        qint64 maxUnsentBytes = 1024 * 1024;
    };

    // Must be made before anything else connects to the socket's readyRead,
    // so that it sees each byte before the server reads it. Lives as the
    // socket's child.
    ConnectionGuard(QTcpSocket *socket, const Limits &limits);

private:
    void onReadyRead();
    void onHeaderDeadline();
    void onIdleDeadline();
    // Answers with an error and closes, reading nothing more.
    void refuse(int status, const QByteArray &reason, const QString &logText);
    void discardIncoming();
    void close();
    void stopWatching();

    QTcpSocket *socket;
    Limits limits;
    HttpRequestFramer framer;
    QTimer *headerDeadline;
    QTimer *idleDeadline;
    qint64 discarded = 0;
};

} // namespace mirel::server
