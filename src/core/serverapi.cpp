/*
 * Sends HTTP requests to the server's JSON API and turns each finished QNetworkReply into an
 * ApiReply for the caller's handler. Every URL is built from the base URL that a callback returns
 * at send time, and redirects are not followed. The signed variants add device id, time and
 * signature headers, but only after setDeviceSigner has supplied both callbacks. ApiReply then
 * exposes the body as JSON or as error text, and logs failures together with the status and any
 * transport error.
 */
#include "core/serverapi.h"

#include "protocol/devicesignature.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mirel::core {

QJsonObject ApiReply::object() const
{
    // A body that is not a JSON object, such as invalid JSON or an array, reads as an empty
    // object.
    return QJsonDocument::fromJson(body).object();
}

QString ApiReply::errorText() const
{
    return ServerApi::errorTextFromBody(body);
}

void ApiReply::logFailure(const QString &category, const QString &message, const QJsonObject &extraFields,
                          LogLevel level) const
{
    QJsonObject fields = extraFields;
    // "status_code" and "error" overwrite any members of the same name in extraFields.
    fields.insert(QStringLiteral("status_code"), statusCode);
    fields.insert(QStringLiteral("error"), errorText());
    if (!transportError.isEmpty())
        fields.insert(QStringLiteral("transport_error"), transportError);
    ClientLog::write(level, category, message, fields);
}

ServerApi::ServerApi(QNetworkAccessManager *network, BaseUrlSource baseUrl, QObject *parent)
    : QObject(parent), network(network), baseUrl(std::move(baseUrl))
{
}

QUrl ServerApi::apiUrl(const QString &base, const QString &path)
{
    // Example: a base with path "/x" and query "y=1", given path "/api/ping", keeps its scheme,
    // host and port but ends up with path "/api/ping" and no query.
    QUrl url(base);
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    return url;
}

QString ServerApi::errorTextFromBody(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    return text.isEmpty() ? QStringLiteral("No response body.") : text;
}

QNetworkRequest ServerApi::newRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // A redirect is a failed answer, not something to follow.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QUrl ServerApi::getUrl(const QString &path, const QUrlQuery &query) const
{
    // The base URL is read again for every request, so a changed setting applies to the next call.
    // An empty query leaves the URL without one.
    QUrl url = apiUrl(baseUrl(), path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void ServerApi::get(const QString &path, const QUrlQuery &query, Handler handler)
{
    watch(network->get(newRequest(getUrl(path, query))), std::move(handler));
}

void ServerApi::post(const QString &path, const QJsonObject &body, Handler handler)
{
    QNetworkRequest request = newRequest(apiUrl(baseUrl(), path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    watch(network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)), std::move(handler));
}

void ServerApi::signedGet(const QString &path, const QUrlQuery &query, Handler handler)
{
    QNetworkRequest request = newRequest(getUrl(path, query));
    // A GET is signed with an empty body.
    addSignature(request, QByteArrayLiteral("GET"), QByteArray());
    watch(network->get(request), std::move(handler));
}

void ServerApi::signedPost(const QString &path, const QJsonObject &body, Handler handler)
{
    // Serializing the body once makes the signature cover exactly the bytes that are posted.
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkRequest request = newRequest(apiUrl(baseUrl(), path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    addSignature(request, QByteArrayLiteral("POST"), bytes);
    watch(network->post(request, bytes), std::move(handler));
}

void ServerApi::setDeviceSigner(DeviceIdSource source, Signer sign)
{
    deviceId = std::move(source);
    signer = std::move(sign);
}

void ServerApi::addSignature(QNetworkRequest &request, const QByteArray &method, const QByteArray &body) const
{
    // Until setDeviceSigner has supplied both callbacks, requests go out unsigned and no error is
    // raised.
    if (!deviceId || !signer)
        return;
    // Exactly the request target the network layer writes on the wire.
    const QByteArray target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment
                                                      | QUrl::NormalizePathSegments);
    // The same time text is signed and sent in its header, so the two always agree.
    const QString time = protocol::DeviceSignature::timeText(QDateTime::currentDateTimeUtc());
    const QString signature = signer(protocol::DeviceSignature::httpRequestText(method, target, time, body));
    // The device id is read when the request is signed, so the value current at that moment is
    // used.
    request.setRawHeader(protocol::DeviceSignature::deviceHeader, deviceId().toUtf8());
    request.setRawHeader(protocol::DeviceSignature::timeHeader, time.toLatin1());
    request.setRawHeader(protocol::DeviceSignature::signatureHeader, signature.toLatin1());
}

void ServerApi::watch(QNetworkReply *reply, Handler handler)
{
    // The connection uses this as its context, so if the ServerApi is destroyed first the lambda
    // never runs. The lambda owns the handler by move.
    connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
        ApiReply result;
        result.body = reply->readAll();
        result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success needs both no network error and a 2xx status. An unfollowed 302 or a 404, for
        // example, fails with its body kept.
        result.succeeded = reply->error() == QNetworkReply::NoError && result.statusCode >= 200
                           && result.statusCode <= 299;
        // A status of 0 means no HTTP answer arrived. Only in that case is the network layer's
        // error text recorded and a TLS handshake failure marked as an untrusted server.
        if (result.statusCode == 0) {
            result.transportError = reply->errorString();
            result.untrustedServer = reply->error() == QNetworkReply::SslHandshakeFailedError;
        }
        // deleteLater is used because the reply is still inside its finished signal. Its body and
        // attributes were copied into the result above.
        reply->deleteLater();
        handler(result);
    });
}

} // namespace mirel::core
