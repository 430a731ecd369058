#pragma once

// Real clients for the server tests: HTTP through QNetworkAccessManager,
// signaling through QWebSocket, device keys through OpenSSL.

#include "protocol/deviceid.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QWebSocket>

#include <optional>

namespace mirel::servertest {

// A device identity as the client makes it: a P-256 key, its 72-byte public
// blob (LE magic 0x31534345, LE 32, X, Y), its 104-byte private blob (LE
// magic 0x32534345, LE 32, X, Y, d) and the derived public ID.
struct TestDevice {
    QByteArray publicKeyBlob;
    QByteArray privateKeyBlob;
    QString publicId;
    QString name;

    static TestDevice create(const QString &name);
    QString publicKeyBase64() const { return QString::fromLatin1(publicKeyBlob.toBase64()); }
    QJsonObject registration() const;
    // Base64 of the device's signature of text.
    QString sign(const QByteArray &text) const;
};

// How a request is signed. The defaults sign correctly as the signer; the
// other members make the faults a server must refuse.
struct Signing {
    Signing() = default;
    Signing(const TestDevice *by, QString header = QString()) : signer(by), deviceHeader(std::move(header)) {}

    const TestDevice *signer = nullptr;  // nullptr: no signature headers at all
    QString deviceHeader;                // X-Corvane-Device; empty: the signer's ID
    qint64 clockOffsetSeconds = 0;       // added to the time that is signed and sent
    bool signOtherBody = false;          // the signature covers a body other than the one sent
    QList<QPair<QByteArray, QByteArray>> overrides; // header values sent instead of the signed ones
};

using protocol::derivePublicId;

// The payload of "register_device" naming deviceId with keyOwner's public key;
// signed by signer (nullptr: unsigned) over the challenge text for deviceId and nonce.
QJsonObject registerPayload(const QString &deviceId, const TestDevice &keyOwner, const TestDevice *signer = nullptr,
                            const QString &nonce = QString());

struct HttpResult {
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray header(const QByteArray &name) const;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class HttpClient
{
public:
    explicit HttpClient(QUrl baseUrl) : baseUrl(std::move(baseUrl)) {}
    void setBaseUrl(const QUrl &url) { baseUrl = url; }

    HttpResult get(const QString &path, const QString &query = QString(), const Signing &signing = {});
    HttpResult post(const QString &path, const QJsonObject &body, const Signing &signing = {});
    HttpResult postRaw(const QString &path, const QByteArray &body, const Signing &signing = {});
    // path may carry "?query", sent and signed exactly as written.
    HttpResult send(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray(),
                    const Signing &signing = {});
    // send() without the wait: the reply is the caller's, to be read with
    // result() once it has finished. Many may be on their way at once.
    QNetworkReply *start(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray(),
                         const Signing &signing = {});
    static HttpResult result(QNetworkReply *finishedReply);

    // Signed by the device itself: what a client sends about itself.
    HttpResult get(const QString &path, const QString &query, const TestDevice &signer)
    {
        return get(path, query, Signing{&signer});
    }
    HttpResult post(const QString &path, const QJsonObject &body, const TestDevice &signer)
    {
        return post(path, body, Signing{&signer});
    }

    // Registers the device (signed by it) and checks the answer is 200.
    bool registerDevice(const TestDevice &device);

private:
    QUrl baseUrl;
    QNetworkAccessManager manager;
};

struct Envelope {
    QString type;
    QJsonObject payload;
};

// One signaling link of a simulated device.
class SignalingPeer : public QObject
{
    Q_OBJECT

public:
    explicit SignalingPeer(const TestDevice &device, QObject *parent = nullptr);

    enum class Registration {
        Signed,   // as the client does: an unsigned register_device at once, the signed one on the challenge
        KeyOnly,  // only the unsigned register_device with the key (the earlier protocol)
        None,
    };

    // Opens the link, registers as told and waits until the link is up.
    bool open(const QUrl &signalingUrl, const QString &token = QString(),
              Registration registration = Registration::Signed);
    void close();
    // The nonce of the server's auth_challenge (taken from the inbox).
    std::optional<QString> waitForChallenge(int timeoutMs = 5000);
    // "register_device" naming deviceId with this peer's key; signed by
    // signer (nullptr: unsigned) over the challenge text for deviceId and nonce.
    void sendRegister(const QString &deviceId, const TestDevice *signer = nullptr, const QString &nonce = QString());
    void send(const QString &type, const QJsonObject &payload);
    void sendText(const QString &text);

    // Waits for the next message of the given type (others are kept).
    std::optional<Envelope> waitFor(const QString &type, int timeoutMs = 5000);
    // Waits until the socket is closed.
    bool waitForDisconnect(int timeoutMs = 5000);
    // Messages received so far and not taken by waitFor.
    QList<Envelope> takeAll();
    // Lets the event loop run for ms and returns what arrived.
    QList<Envelope> collectFor(int ms);
    bool isConnected() const { return webSocket.state() == QAbstractSocket::ConnectedState; }
    QWebSocketProtocol::CloseCode closeCode() const { return webSocket.closeCode(); }
    QWebSocket &socket() { return webSocket; }

private:
    TestDevice device;
    QWebSocket webSocket;
    QList<Envelope> inbox;
};

// Lets the event loop run for ms milliseconds.
void spin(int ms);

// The first row of a query on the server's database file, opened read-only:
// what a request did, or did not, change in the store. Empty when no row.
QVariantList storeRow(const QString &databasePath, const QString &sql, const QVariantList &values = {});

// The two signed halves of establishSession: the viewer's request (view and
// control) and the host's acceptance with the permissions granted.
HttpResult requestSession(HttpClient &http, const TestDevice &viewerDevice, const QString &target);
HttpResult acceptSession(HttpClient &http, const TestDevice &hostDevice, const QString &viewerDeviceId,
                         const QString &sessionId, const QJsonObject &permissions);

// Runs a session request from viewer to host (by target, signed by the
// viewer) and the host's acceptance with permissions (signed by the host);
// both links must be open. Returns the session id, or empty on failure (with
// warnings saying why).
QString establishSession(HttpClient &http, SignalingPeer &host, const TestDevice &hostDevice,
                         SignalingPeer &viewer, const TestDevice &viewerDevice, const QString &target,
                         const QJsonObject &permissions);

QJsonObject permissions(bool view, bool control, bool clipboard = false, bool files = false,
                        bool audio = false);

} // namespace mirel::servertest
