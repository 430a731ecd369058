#pragma once

#include "connectionguard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

namespace mirel::server {

// The listening socket of the HTTP server: caps the open connections, in all
// and per source address, and puts a ConnectionGuard on each one it accepts.
// Given a TLS configuration, every connection is TLS: the HTTP server and the
// WebSocket upgrade then read the decrypted stream.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Caps {
        int total = 1000;
        int perAddress = 256;
    };

    GuardedTcpServer(const ConnectionGuard::Limits &limits, const Caps &caps,
                     std::optional<QSslConfiguration> tls = std::nullopt, QObject *parent = nullptr);

    int openConnections() const { return open; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QTcpSocket *adopt(qintptr socketDescriptor);
    // Why a new connection from address may not be opened; empty when it may.
    QString refusalFor(const QString &address) const;
    void track(QTcpSocket *socket, const QString &address);
    void refuse(QTcpSocket *socket, const QString &address, const QString &why);

    ConnectionGuard::Limits limits;
    Caps caps;
    std::optional<QSslConfiguration> tls;
    int open = 0;
    QHash<QString, int> openByAddress;
    int refusedSinceLog = 0;
    QElapsedTimer sinceRefusalLog;
};

} // namespace mirel::server
