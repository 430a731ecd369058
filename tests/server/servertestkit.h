#pragma once

// Real clients for the server tests: HTTP through QNetworkAccessManager,
// signaling through QWebSocket, device keys through OpenSSL.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

namespace mirel::servertest {

// A device identity as the client makes it: a P-256 key, its 72-byte public
// blob (LE magic 0x31534345, LE 32, X, Y) and the derived public ID.
struct TestDevice {
    QByteArray publicKeyBlob;
    QString publicId;
    QString name;

    static TestDevice create(const QString &name);
    QString publicKeyBase64() const { return QString::fromLatin1(publicKeyBlob.toBase64()); }
    QJsonObject registration() const;
};

QString derivePublicId(const QByteArray &blob);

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
    explicit HttpClient(QUrl baseUrl) : m_baseUrl(std::move(baseUrl)) {}
    void setBaseUrl(const QUrl &url) { m_baseUrl = url; }

    HttpResult get(const QString &path, const QString &query = QString());
    HttpResult post(const QString &path, const QJsonObject &body);
    HttpResult postRaw(const QString &path, const QByteArray &body);
    HttpResult send(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray());

    // Registers the device and checks the answer is 200.
    bool registerDevice(const TestDevice &device);

private:
    QUrl m_baseUrl;
    QNetworkAccessManager m_manager;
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

    // Opens the link and, when sendRegister, sends "register_device" with the
    // device's key; waits until the link is up.
    bool open(const QUrl &signalingUrl, const QString &token = QString(), bool sendRegister = true);
    void close();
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
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QWebSocketProtocol::CloseCode closeCode() const { return m_socket.closeCode(); }
    QWebSocket &socket() { return m_socket; }

private:
    TestDevice m_device;
    QWebSocket m_socket;
    QList<Envelope> m_inbox;
};

// Lets the event loop run for ms milliseconds.
void spin(int ms);

// Registers both devices, opens both links and runs a session request from
// viewer to host (by target) and the host's acceptance with permissions.
// Returns the session id, or empty on failure (with QTest failure messages).
QString establishSession(HttpClient &http, SignalingPeer &host, const TestDevice &hostDevice,
                         SignalingPeer &viewer, const TestDevice &viewerDevice, const QString &target,
                         const QJsonObject &permissions);

QJsonObject permissions(bool view, bool control, bool clipboard = false, bool files = false,
                        bool audio = false);

} // namespace mirel::servertest
