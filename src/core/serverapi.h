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

    // The body as a JSON object; anything else reads as an empty object.
    QJsonObject object() const;
    // The body as trimmed text, or "No response body.".
    QString errorText() const;
    // One warning (or the given level) line with "status_code" and "error".
    void logFailure(const QString &category, const QString &message, const QJsonObject &extraFields = {},
                    LogLevel level = LogLevel::Warning) const;
};

// Sends requests to the server's JSON API. No retries, no time-outs, no
// credentials: each call sends one request and hands its one reply back.
class ServerApi : public QObject {
    Q_OBJECT
public:
    using BaseUrlSource = std::function<QString()>;
    using Handler = std::function<void(const ApiReply &)>;

    ServerApi(QNetworkAccessManager *network, BaseUrlSource baseUrl, QObject *parent = nullptr);

    void get(const QString &path, const QUrlQuery &query, Handler handler);
    void post(const QString &path, const QJsonObject &body, Handler handler);

    // The base URL with its path replaced and its query dropped.
    static QUrl apiUrl(const QString &baseUrl, const QString &path);
    static QString errorTextFromBody(const QByteArray &body);

private:
    static QNetworkRequest newRequest(const QUrl &url);
    void watch(QNetworkReply *reply, Handler handler);

    QNetworkAccessManager *network;
    BaseUrlSource baseUrl;
};

} // namespace mirel::core
