#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <functional>
#include <list>

class QTcpSocket;
class QWebSocket;

namespace mirel::testsupport {

// A relay on 127.0.0.1 in front of a server, as a hostile operator could run
// one: clients pointed at baseUrl() reach the server only through it.
//
//   RelayProxy relay(server.baseUrl());
//   TestClient::pointClientAt(relay.baseUrl().toString());
//   relay.setRewrite([](RelayProxy::Direction, const QString &m) { return QList<QString>{m}; });
//   relay.recorded();                   // every signaling message, both ways
//   relay.inject(deviceId, RelayProxy::Direction::ToClient, recordedMessage); // a replay
//
// Plain HTTP connections are relayed byte for byte, each on its own upstream
// connection. A connection whose request line is "GET /ws/..." is taken as a
// WebSocket upgrade: accepted here and reopened to the server with the same
// path, query and Authorization header; its text messages pass through the
// rewrite hook one by one (binary ones are not carried: signaling is text).
// Closing either side of a connection closes the other, with the same close
// code and reason.
class RelayProxy : public QObject {
    Q_OBJECT
public:
    enum class Direction { ToServer, ToClient };

    // One text message as the sending side wrote it, before any rewrite.
    struct Relayed {
        Direction direction;
        QString deviceId; // the link's ?device_id= as the client sent it
        QString message;

        QJsonObject json() const;
        QString type() const; // the envelope's "type"
    };

    // Returns what to pass on instead of the message: an empty list drops
    // it, a changed one rewrites it, several inject after it.
    using Rewrite = std::function<QList<QString>(Direction, const QString &message)>;
    // A message's envelope "type", for hooks that pick by kind.
    static QString typeOf(const QString &message);
    // The message with its payload changed as a hook would rewrite it.
    static QString withPayload(const QString &message, const std::function<void(QJsonObject &payload)> &change);

    // upstream: the server's base URL, http://host:port.
    explicit RelayProxy(const QUrl &upstream, QObject *parent = nullptr);
    ~RelayProxy() override;

    bool isListening() const;
    QUrl baseUrl() const; // http://127.0.0.1:PORT

    // Applies to messages that arrive from now on; an empty hook passes all.
    void setRewrite(Rewrite hook);
    // Sends a message of the test's own (not recorded, no rewrite) on the
    // newest open link of the device. False when it has none.
    bool inject(const QString &deviceId, Direction direction, const QString &message);
    QList<Relayed> recorded() const;

private:
    // One relayed WebSocket: the client's accepted socket and the proxy's
    // own to the server. Messages the client sends before the server has
    // answered wait in the backlog.
    struct SignalingLink {
        QString deviceId;
        QPointer<QWebSocket> client;
        QPointer<QWebSocket> server;
        QStringList backlog;
    };

    void acceptConnections();
    void routeByRequestLine(QTcpSocket *socket);
    void relayBytes(QTcpSocket *client);
    void acceptSignaling();
    void openUpstream(QWebSocket *client);
    void carry(SignalingLink *link, Direction direction, const QString &message);
    void deliver(SignalingLink *link, Direction direction, const QString &message);
    void flushBacklog(SignalingLink *link);
    void closeFrom(SignalingLink *link, QWebSocket *closed);

    QUrl upstreamUrl;
    QTcpServer listener;
    QWebSocketServer upgrades;
    Rewrite rewrite;
    // Kept for the proxy's life (a few per test), so that no handler finds
    // its link gone; a closed one only holds empty pointers.
    std::list<SignalingLink> links;
    QList<Relayed> recordedMessages;
};

} // namespace mirel::testsupport
