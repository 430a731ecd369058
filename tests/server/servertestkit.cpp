#include "servertestkit.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

namespace mirel::servertest {

QString derivePublicId(const QByteArray &blob)
{
    const QByteArray h = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    QString id;
    for (int i = 0; i < 9; ++i) {
        if (i == 3 || i == 6)
            id.append(QLatin1Char(' '));
        id.append(QLatin1Char(char('0' + quint8(h.at(i)) % 10)));
    }
    return id;
}

TestDevice TestDevice::create(const QString &name)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    unsigned char point[65] = {};
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
    EVP_PKEY_free(key);
    QByteArray blob(8, '\0');
    qToLittleEndian<quint32>(0x31534345, blob.data());
    qToLittleEndian<quint32>(32, blob.data() + 4);
    blob.append(reinterpret_cast<const char *>(point + 1), 64);
    return TestDevice{blob, derivePublicId(blob), name};
}

QJsonObject TestDevice::registration() const
{
    return {{QStringLiteral("public_device_id"), publicId},
            {QStringLiteral("name"), name},
            {QStringLiteral("os"), QStringLiteral("Windows 11 Pro")},
            {QStringLiteral("public_key"), publicKeyBase64()}};
}

QByteArray HttpResult::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

HttpResult HttpClient::send(const QByteArray &verb, const QString &path, const QByteArray &body)
{
    QUrl url = m_baseUrl;
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(question < 0 ? path : path.left(question));
    if (question >= 0)
        url.setQuery(path.mid(question + 1));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.json = QJsonDocument::fromJson(result.body).object();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

HttpResult HttpClient::get(const QString &path, const QString &query)
{
    return send("GET", query.isEmpty() ? path : path + QLatin1Char('?') + query);
}

HttpResult HttpClient::post(const QString &path, const QJsonObject &body)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResult HttpClient::postRaw(const QString &path, const QByteArray &body)
{
    return send("POST", path, body);
}

bool HttpClient::registerDevice(const TestDevice &device)
{
    return post(QStringLiteral("/api/devices/register"), device.registration()).status == 200;
}

SignalingPeer::SignalingPeer(const TestDevice &device, QObject *parent)
    : QObject(parent), m_device(device)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        m_inbox.append({object.value(QStringLiteral("type")).toString(),
                        object.value(QStringLiteral("payload")).toObject()});
    });
}

bool SignalingPeer::open(const QUrl &signalingUrl, const QString &token, bool sendRegister)
{
    QNetworkRequest request(signalingUrl);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QSignalSpy connected(&m_socket, &QWebSocket::connected);
    m_socket.open(request);
    if (!connected.wait(5000))
        return false;
    if (sendRegister) {
        send(QStringLiteral("register_device"),
             {{QStringLiteral("public_device_id"), m_device.publicId},
              {QStringLiteral("public_key"), m_device.publicKeyBase64()}});
        // The server answers nothing on success; give it a moment to attach.
        spin(100);
    }
    return isConnected();
}

void SignalingPeer::close()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    QSignalSpy disconnected(&m_socket, &QWebSocket::disconnected);
    m_socket.close();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        disconnected.wait(3000);
}

void SignalingPeer::send(const QString &type, const QJsonObject &payload)
{
    const QJsonObject envelope{{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
    sendText(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void SignalingPeer::sendText(const QString &text)
{
    m_socket.sendTextMessage(text);
}

std::optional<Envelope> SignalingPeer::waitFor(const QString &type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (qsizetype i = 0; i < m_inbox.size(); ++i) {
            if (m_inbox.at(i).type == type)
                return m_inbox.takeAt(i);
        }
        if (deadline.hasExpired())
            return std::nullopt;
        spin(10);
    }
}

bool SignalingPeer::waitForDisconnect(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        spin(10);
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

QList<Envelope> SignalingPeer::takeAll()
{
    return std::exchange(m_inbox, {});
}

QList<Envelope> SignalingPeer::collectFor(int ms)
{
    spin(ms);
    return takeAll();
}

QJsonObject permissions(bool view, bool control, bool clipboard, bool files, bool audio)
{
    return {{QStringLiteral("view_screen"), view},
            {QStringLiteral("control_input"), control},
            {QStringLiteral("clipboard"), clipboard},
            {QStringLiteral("file_transfer"), files},
            {QStringLiteral("system_audio"), audio}};
}

QString establishSession(HttpClient &http, SignalingPeer &host, const TestDevice &hostDevice,
                         SignalingPeer &viewer, const TestDevice &viewerDevice, const QString &target,
                         const QJsonObject &granted)
{
    const HttpResult request = http.post(QStringLiteral("/api/sessions/request"),
                                         {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                          {QStringLiteral("host_device_id"), target},
                                          {QStringLiteral("target"), target},
                                          {QStringLiteral("requested_permissions"), permissions(true, true)}});
    if (request.status != 200) {
        qWarning("session request answered %d: %s", request.status, request.body.constData());
        return {};
    }
    const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
    const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
    if (!incoming || incoming->payload.value(QStringLiteral("session_id")).toString() != sessionId) {
        qWarning("no matching incoming_request");
        return {};
    }
    const HttpResult accept = http.post(QStringLiteral("/api/sessions/accept"),
                                        {{QStringLiteral("session_id"), sessionId},
                                         {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                         {QStringLiteral("host_device_id"), hostDevice.publicId},
                                         {QStringLiteral("permissions"), granted}});
    if (accept.status != 200) {
        qWarning("accept answered %d: %s", accept.status, accept.body.constData());
        return {};
    }
    const auto accepted = viewer.waitFor(QStringLiteral("accept_request"));
    if (!accepted || accepted->payload.value(QStringLiteral("session_id")).toString() != sessionId) {
        qWarning("no matching accept_request");
        return {};
    }
    return sessionId;
}

} // namespace mirel::servertest
