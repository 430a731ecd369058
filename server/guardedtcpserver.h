#pragma once

#include "connectionguard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>

namespace mirel::server {

// The listening socket of the HTTP server: caps the open connections, in all
// and per source address, and puts a ConnectionGuard on each one it accepts.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Caps {
        int total = 1000;
        int perAddress = 256;
    };

    GuardedTcpServer(const ConnectionGuard::Limits &limits, const Caps &caps, QObject *parent = nullptr);

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // Why a new connection from address may not be opened; empty when it may.
    QString refusalFor(const QString &address) const;
    void track(QTcpSocket *socket, const QString &address);
    void refuse(QTcpSocket *socket, const QString &address, const QString &why);

    ConnectionGuard::Limits m_limits;
    Caps m_caps;
    int m_open = 0;
    QHash<QString, int> m_openByAddress;
    int m_refusedSinceLog = 0;
    QElapsedTimer m_sinceRefusalLog;
};

} // namespace mirel::server
