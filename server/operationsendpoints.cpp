/*
 * Registers two operational HTTP routes: a health check over the store and, when one is given, the
 * broker, and a metrics page produced by the signaling hub. Both answer only GET and reply with
 * 405 and an Allow header otherwise. Every response carries Cache-Control: no-store, so a cached
 * answer is never reused.
 */
#include "operationsendpoints.h"

#include "redisbroker.h"
#include "signalinghub.h"
#include "store.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirel::server {
namespace {

using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse answer(const QByteArray &mimeType, const QByteArray &body, Status status)
{
    QHttpServerResponse response(mimeType, body, status);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

QHttpServerResponse onlyGet()
{
    QHttpServerResponse response = answer(
        "application/json",
        QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("Only GET is allowed here.")}})
            .toJson(QJsonDocument::Compact),
        Status::MethodNotAllowed);
    response.setHeader("Allow", "GET");
    return response;
}

} // namespace

void OperationsEndpoints::registerRoutes(QHttpServer *http, IStore *store, const SignalingHub *hub,
                                         const RedisBroker *broker)
{
    http->route(QStringLiteral("/healthz"), [store, broker](const QHttpServerRequest &request) {
        if (request.method() != QHttpServerRequest::Method::Get)
            return onlyGet();
        const bool storeUp = store->isReachable();
        // The broker's own view: both its connections up, kept current by its heartbeat.
        const bool brokerUp = !broker || broker->isReachable();
        // Status is ok only when every checked dependency is up; the broker key appears only when
        // a broker exists.
        QJsonObject body{{QStringLiteral("status"), storeUp && brokerUp ? QStringLiteral("ok") : QStringLiteral("unavailable")},
                         {QStringLiteral("store"), storeUp ? QStringLiteral("ok") : QStringLiteral("unreachable")}};
        if (broker)
            body.insert(QStringLiteral("broker"), brokerUp ? QStringLiteral("ok") : QStringLiteral("unreachable"));
        // An unhealthy answer uses 503, so the status code alone tells the health.
        return answer("application/json", QJsonDocument(body).toJson(QJsonDocument::Compact),
                      storeUp && brokerUp ? Status::Ok : Status::ServiceUnavailable);
    });
    http->route(QStringLiteral("/metrics"), [hub](const QHttpServerRequest &request) {
        if (request.method() != QHttpServerRequest::Method::Get)
            return onlyGet();
        // The content type is the Prometheus text exposition format, version 0.0.4.
        return answer("text/plain; version=0.0.4; charset=utf-8", hub->metricsText(), Status::Ok);
    });
}

} // namespace mirel::server
