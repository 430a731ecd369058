#include "servertestkit.h"

#include "protocol/devicesignature.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

namespace mirel::servertest {

using mirel::protocol::DeviceSignature;

TestDevice TestDevice::create(const QString &name)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    unsigned char point[65] = {};
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
    BIGNUM *d = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    unsigned char scalar[32] = {};
    BN_bn2binpad(d, scalar, sizeof scalar);
    BN_clear_free(d);
    EVP_PKEY_free(key);
    QByteArray blob(8, '\0');
    qToLittleEndian<quint32>(0x31534345, blob.data());
    qToLittleEndian<quint32>(32, blob.data() + 4);
    blob.append(reinterpret_cast<const char *>(point + 1), 64);
    QByteArray privateBlob = blob;
    qToLittleEndian<quint32>(0x32534345, privateBlob.data());
    privateBlob.append(reinterpret_cast<const char *>(scalar), sizeof scalar);
    return TestDevice{blob, privateBlob, derivePublicId(blob), name};
}

QString TestDevice::sign(const QByteArray &text) const
{
    return DeviceSignature::signBase64(privateKeyBlob, text);
}

QJsonObject TestDevice::registration() const
{
    return {{QStringLiteral("public_device_id"), publicId},
            {QStringLiteral("name"), name},
            {QStringLiteral("os"), QStringLiteral("Windows 11 Pro")},
            {QStringLiteral("public_key"), publicKeyBase64()}};
}

QJsonObject registerPayload(const QString &deviceId, const TestDevice &keyOwner, const TestDevice *signer,
                            const QString &nonce)
{
    QJsonObject payload{{QStringLiteral("public_device_id"), deviceId},
                        {QStringLiteral("public_key"), keyOwner.publicKeyBase64()}};
    if (signer)
        payload.insert(QStringLiteral("signature"),
                       signer->sign(DeviceSignature::signalingChallengeText(deviceId, nonce)));
    return payload;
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

QNetworkReply *HttpClient::start(const QByteArray &verb, const QString &path, const QByteArray &body,
                                 const Signing &signing)
{
    QUrl url = baseUrl;
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(question < 0 ? path : path.left(question));
    if (question >= 0)
        url.setQuery(path.mid(question + 1));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    if (signing.signer) {
        // The path is signed as written here: the server must rebuild the
        // very text QNetworkAccessManager put on the wire.
        const QString time = DeviceSignature::timeText(
            QDateTime::currentDateTimeUtc().addSecs(signing.clockOffsetSeconds));
        const QByteArray signedBody = signing.signOtherBody ? body + ' ' : body;
        const QString device = signing.deviceHeader.isEmpty() ? signing.signer->publicId : signing.deviceHeader;
        request.setRawHeader(DeviceSignature::deviceHeader, device.toUtf8());
        request.setRawHeader(DeviceSignature::timeHeader, time.toUtf8());
        request.setRawHeader(DeviceSignature::signatureHeader,
                             signing.signer->sign(DeviceSignature::httpRequestText(verb, path.toUtf8(), time,
                                                                                  signedBody)).toLatin1());
        for (const auto &[name, value] : signing.overrides)
            request.setRawHeader(name, value);
    }
    return manager.sendCustomRequest(request, verb, body);
}

HttpResult HttpClient::result(QNetworkReply *reply)
{
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.json = QJsonDocument::fromJson(result.body).object();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

HttpResult HttpClient::send(const QByteArray &verb, const QString &path, const QByteArray &body,
                            const Signing &signing)
{
    QNetworkReply *reply = start(verb, path, body, signing);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return result(reply);
}

HttpResult HttpClient::get(const QString &path, const QString &query, const Signing &signing)
{
    return send("GET", query.isEmpty() ? path : path + QLatin1Char('?') + query, QByteArray(), signing);
}

HttpResult HttpClient::post(const QString &path, const QJsonObject &body, const Signing &signing)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), signing);
}

HttpResult HttpClient::postRaw(const QString &path, const QByteArray &body, const Signing &signing)
{
    return send("POST", path, body, signing);
}

bool HttpClient::registerDevice(const TestDevice &device)
{
    return post(QStringLiteral("/api/devices/register"), device.registration(), device).status == 200;
}

SignalingPeer::SignalingPeer(const TestDevice &device, QObject *parent)
    : QObject(parent), device(device)
{
    connect(&webSocket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        inbox.append({object.value(QStringLiteral("type")).toString(),
                        object.value(QStringLiteral("payload")).toObject()});
    });
}

bool SignalingPeer::open(const QUrl &signalingUrl, const QString &token, Registration registration)
{
    QNetworkRequest request(signalingUrl);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QSignalSpy connected(&webSocket, &QWebSocket::connected);
    webSocket.open(request);
    if (!connected.wait(5000))
        return false;
    if (registration == Registration::None)
        return isConnected();
    sendRegister(device.publicId);
    if (registration == Registration::Signed) {
        const auto nonce = waitForChallenge();
        if (!nonce)
            return false;
        sendRegister(device.publicId, &device, *nonce);
    }
    // The server answers nothing on success; give it a moment to attach.
    spin(100);
    return isConnected();
}

std::optional<QString> SignalingPeer::waitForChallenge(int timeoutMs)
{
    const auto challenge = waitFor(QStringLiteral("auth_challenge"), timeoutMs);
    if (!challenge)
        return std::nullopt;
    return challenge->payload.value(QStringLiteral("nonce")).toString();
}

void SignalingPeer::sendRegister(const QString &deviceId, const TestDevice *signer, const QString &nonce)
{
    send(QStringLiteral("register_device"), registerPayload(deviceId, device, signer, nonce));
}

void SignalingPeer::close()
{
    if (webSocket.state() == QAbstractSocket::UnconnectedState)
        return;
    QSignalSpy disconnected(&webSocket, &QWebSocket::disconnected);
    webSocket.close();
    if (webSocket.state() != QAbstractSocket::UnconnectedState)
        disconnected.wait(3000);
}

void SignalingPeer::send(const QString &type, const QJsonObject &payload)
{
    const QJsonObject envelope{{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
    sendText(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void SignalingPeer::sendText(const QString &text)
{
    webSocket.sendTextMessage(text);
}

std::optional<Envelope> SignalingPeer::waitFor(const QString &type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (qsizetype i = 0; i < inbox.size(); ++i) {
            if (inbox.at(i).type == type)
                return inbox.takeAt(i);
        }
        if (deadline.hasExpired())
            return std::nullopt;
        spin(10);
    }
}

bool SignalingPeer::waitForDisconnect(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (webSocket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        spin(10);
    return webSocket.state() == QAbstractSocket::UnconnectedState;
}

QList<Envelope> SignalingPeer::takeAll()
{
    return std::exchange(inbox, {});
}

QList<Envelope> SignalingPeer::collectFor(int ms)
{
    spin(ms);
    return takeAll();
}

QVariantList storeRow(const QString &databasePath, const QString &sql, const QVariantList &values)
{
    const QString connection = QStringLiteral("store-probe");
    QVariantList row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (query.exec() && query.next()) {
                for (int i = 0; i < query.record().count(); ++i)
                    row.append(query.value(i));
            } else {
                qWarning("store probe failed: %s", qPrintable(sql));
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return row;
}

QJsonObject permissions(bool view, bool control, bool clipboard, bool files, bool audio)
{
    return {{QStringLiteral("view_screen"), view},
            {QStringLiteral("control_input"), control},
            {QStringLiteral("clipboard"), clipboard},
            {QStringLiteral("file_transfer"), files},
            {QStringLiteral("system_audio"), audio}};
}

HttpResult requestSession(HttpClient &http, const TestDevice &viewerDevice, const QString &target)
{
    return http.post(QStringLiteral("/api/sessions/request"),
                     {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                      {QStringLiteral("host_device_id"), target},
                      {QStringLiteral("target"), target},
                      {QStringLiteral("requested_permissions"), permissions(true, true)}},
                     viewerDevice);
}

HttpResult acceptSession(HttpClient &http, const TestDevice &hostDevice, const QString &viewerDeviceId,
                         const QString &sessionId, const QJsonObject &granted)
{
    return http.post(QStringLiteral("/api/sessions/accept"),
                     {{QStringLiteral("session_id"), sessionId},
                      {QStringLiteral("viewer_device_id"), viewerDeviceId},
                      {QStringLiteral("host_device_id"), hostDevice.publicId},
                      {QStringLiteral("permissions"), granted}},
                     hostDevice);
}

QString establishSession(HttpClient &http, SignalingPeer &host, const TestDevice &hostDevice,
                         SignalingPeer &viewer, const TestDevice &viewerDevice, const QString &target,
                         const QJsonObject &granted)
{
    const HttpResult request = requestSession(http, viewerDevice, target);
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
    const HttpResult accept = acceptSession(http, hostDevice, viewerDevice.publicId, sessionId, granted);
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
