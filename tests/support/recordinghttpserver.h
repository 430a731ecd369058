#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrlQuery>
#include <QWebSocket>
#include <memory>
#include <vector>

namespace mirel::testsupport {

struct RecordedRequest {
    QString method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;
};

// A loopback HTTP server for client tests: it records every request and
// answers each path with whatever the test set (200 "{}" by default). It also
// accepts the client's WebSocket on "/ws/signaling" and records its frames.
class RecordingHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit RecordingHttpServer(QObject *parent = nullptr);
    ~RecordingHttpServer() override;

    quint16 port() const;
    QString baseUrl() const;

    // The answer for every later request to the path (any method).
    void answer(const QString &path, int status, const QByteArray &body,
                const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void answerJson(const QString &path, int status, const QJsonObject &body);
    // Requests to the path are recorded but answered only by releaseHeld(),
    // so that something else (a signaling message) can overtake the answer.
    void holdAnswers(const QString &path);
    void releaseHeld();

    QList<RecordedRequest> requests;
    QList<RecordedRequest> requestsTo(const QString &path) const;

    // Signaling: the sockets accepted so far (the latest is the live one),
    // the Authorization header each upgrade carried (empty when none), and
    // every text frame received.
    QWebSocket *signalingSocket() const;
    int signalingConnections() const;
    QList<QByteArray> signalingAuthorizations;
    QList<QJsonObject> signalingFrames;
    QList<QJsonObject> framesOfType(const QString &type) const;
    void sendSignaling(const QString &type, const QJsonObject &payload);
    void closeSignaling();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct CannedAnswer {
        int status = 200;
        QByteArray body = "{}";
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    void acceptSignaling();

    quint16 listeningPort = 0;
    QHash<QString, CannedAnswer> answers;
    QSet<QString> heldPaths;
    QList<QPair<QPointer<QTcpSocket>, QString>> heldRequests;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
};

} // namespace mirel::testsupport
