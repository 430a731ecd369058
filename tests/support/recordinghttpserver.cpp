/*
 * Runs a loopback HTTP server for client tests that records each request and replies from a
 * per-path table of canned answers, defaulting to status 200 with body "{}". handleRequest appends
 * to requests before it chooses a reply, so even held requests are visible at once. holdAnswers
 * parks their sockets until releaseHeld writes the replies by hand. Requests to /ws/signaling
 * record only their Authorization header and leave the upgrade to the base server; acceptSignaling
 * then keeps each new socket and records its text frames as JSON objects.
 */
#include "recordinghttpserver.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>

#include <utility>

namespace mirel::testsupport {

namespace {

// Only the four methods the tests use are named; any other method is recorded as "OTHER".
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("OTHER");
    }
}

} // namespace

// Returns the first match, comparing names case-insensitively; an absent header gives an empty
// array, the same as an empty value, which is why hasHeader exists.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that is not a JSON object gives an empty object.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

RecordingHttpServer::RecordingHttpServer(QObject *parent) : QAbstractHttpServer(parent)
{
    // Port 0 lets the system choose a free port; listen returns the chosen one, or 0 when
    // listening failed.
    listeningPort = listen(QHostAddress::LocalHost, 0);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RecordingHttpServer::acceptSignaling);
}

RecordingHttpServer::~RecordingHttpServer() = default;

quint16 RecordingHttpServer::port() const
{
    return listeningPort;
}

QString RecordingHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(listeningPort);
}

void RecordingHttpServer::answer(const QString &path, int status, const QByteArray &body,
                                 const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Replaces any earlier answer for the path; the answer is the same for every method.
    answers.insert(path, {status, body, headers});
}

void RecordingHttpServer::answerJson(const QString &path, int status, const QJsonObject &body)
{
    answer(path, status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void RecordingHttpServer::holdAnswers(const QString &path)
{
    heldPaths.insert(path);
}

// std::exchange takes the list and leaves it empty, so no held request is answered twice.
void RecordingHttpServer::releaseHeld()
{
    // Written by hand: a responder cannot outlive the request it was made for.
    for (const auto &[socket, path] : std::exchange(heldRequests, {})) {
        // The QPointer is null when the client's socket was destroyed while waiting; such requests
        // are skipped.
        if (!socket)
            continue;
        // A path with no answer set gets the default 200 "{}".
        const CannedAnswer canned = answers.value(path);
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(canned.status) + " Held\r\n";
        for (const auto &[name, value] : canned.headers)
            reply += name + ": " + value + "\r\n";
        reply += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(canned.body.size())
                 + "\r\n\r\n" + canned.body;
        socket->write(reply);
    }
    // From now on, requests to the formerly held paths are answered at once.
    heldPaths.clear();
}

QList<RecordedRequest> RecordingHttpServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : requests) {
        if (request.path == path)
            matching << request;
    }
    return matching;
}

bool RecordingHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/ws/signaling")) {
        // Writing nothing lets the server complete the WebSocket upgrade.
        signalingAuthorizations << request.value("Authorization");
        return true;
    }
    // Recorded before the hold check, so held requests also appear in requests straight away.
    requests.append({methodName(request.method()), path, request.query(), request.headers(), request.body()});
    if (heldPaths.contains(path)) {
        // Returning true without writing anything keeps the connection open until releaseHeld
        // answers it.
        heldRequests.append({socket, path});
        return true;
    }
    const CannedAnswer canned = answers.value(path);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(canned.status));
    for (const auto &[name, value] : canned.headers)
        responder.writeHeader(name, value);
    // Always added after the canned headers, so a canned Content-Type would be sent twice.
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(canned.body.size()));
    responder.writeBody(canned.body);
    return true;
}

void RecordingHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *) {}

void RecordingHttpServer::acceptSignaling()
{
    while (hasPendingWebSocketConnections()) {
        // The vector below owns each accepted socket for the server's life, which keeps the frame
        // handler's sender alive.
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        connect(socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            signalingFrames << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        sockets.push_back(std::move(socket));
    }
}

QWebSocket *RecordingHttpServer::signalingSocket() const
{
    // The most recently accepted socket, which may already be closed; null before any upgrade.
    return sockets.empty() ? nullptr : sockets.back().get();
}

int RecordingHttpServer::signalingConnections() const
{
    return int(sockets.size());
}

QList<QJsonObject> RecordingHttpServer::framesOfType(const QString &type) const
{
    QList<QJsonObject> matching;
    // Frames without a string "type" compare as an empty type.
    for (const QJsonObject &frame : signalingFrames) {
        if (frame.value(QStringLiteral("type")).toString() == type)
            matching << frame;
    }
    return matching;
}

void RecordingHttpServer::sendSignaling(const QString &type, const QJsonObject &payload)
{
    // Does nothing before a socket has been accepted; otherwise it sends a compact
    // {"type","payload"} envelope.
    if (QWebSocket *socket = signalingSocket())
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
            {QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}}).toJson(QJsonDocument::Compact)));
}

void RecordingHttpServer::closeSignaling()
{
    if (QWebSocket *socket = signalingSocket())
        socket->close();
}

} // namespace mirel::testsupport
