#pragma once

#include "storage/clientlog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace mirel::core {

// One finished request to the server's HTTP API.
struct ApiReply {
    bool succeeded = false;
    int statusCode = 0;
    QByteArray body;
    // No HTTP answer because the server's certificate was not trusted.
    bool untrustedServer = false;
    // Why no HTTP answer came (the network layer's words); empty when one came.
    QString transportError;

    // The body as a JSON object; anything else reads as an empty object.
    QJsonObject object() const;
    // The body as trimmed text, or "No response body.".
    QString errorText() const;
    // One warning (or the given level) line with "status_code" and "error".
    void logFailure(const QString &category, const QString &message, const QJsonObject &extraFields = {},
                    LogLevel level = LogLevel::Warning) const;
};

// Sends requests to the server's JSON API. No retries, no time-outs: each
// call sends one request and hands its one reply back. What a device does
// about itself goes out signed with its device key.
class ServerApi : public QObject {
    Q_OBJECT
public:
    using BaseUrlSource = std::function<QString()>;
    using Handler = std::function<void(const ApiReply &)>;

    ServerApi(QNetworkAccessManager *network, BaseUrlSource baseUrl, QObject *parent = nullptr);

    using DeviceIdSource = std::function<QString()>;
    using Signer = std::function<QString(const QByteArray &text)>;

    void get(const QString &path, const QUrlQuery &query, Handler handler);
    void post(const QString &path, const QJsonObject &body, Handler handler);
    // The same, with the device's signature headers.
    void signedGet(const QString &path, const QUrlQuery &query, Handler handler);
    void signedPost(const QString &path, const QJsonObject &body, Handler handler);
    void setDeviceSigner(DeviceIdSource deviceId, Signer signer);

    // The base URL with its path replaced and its query dropped.
    static QUrl apiUrl(const QString &baseUrl, const QString &path);
    static QString errorTextFromBody(const QByteArray &body);

private:
    static QNetworkRequest newRequest(const QUrl &url);
    QUrl getUrl(const QString &path, const QUrlQuery &query) const;
    void addSignature(QNetworkRequest &request, const QByteArray &method, const QByteArray &body) const;
    void watch(QNetworkReply *reply, Handler handler);

    QNetworkAccessManager *network;
    BaseUrlSource baseUrl;
    DeviceIdSource deviceId;
    Signer signer;
};

} // namespace mirel::core
