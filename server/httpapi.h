#pragma once

#include "ratelimiter.h"
#include "serversettings.h"
#include "store.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QObject>

class QHttpServer;

namespace mirel::server {

class SignalingHub;

// The twelve HTTP JSON endpoints under "/api/".
class HttpApi : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxBodyBytes = 64 * 1024;
    static constexpr int codeValiditySeconds = 600;
    static constexpr int pendingRequestSeconds = 600;
    static constexpr int historyLimit = 50;
    static constexpr int maxNameLength = 200;
    static constexpr int maxReasonLength = 500;
    static constexpr int minPasswordLength = 8;
    static constexpr int maxPasswordLength = 1024;

    HttpApi(IStore *store, SignalingHub *hub, const ServerSettings &settings, QObject *parent = nullptr);

    void registerRoutes(QHttpServer *server);

private:
    using Handler = QHttpServerResponse (HttpApi::*)(const QJsonObject &body, const QHttpServerRequest &request);

    void addRoute(QHttpServer *server, const QString &path, QHttpServerRequest::Method method, Handler handler);

    QHttpServerResponse registerDevice(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse oneTimeCode(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse heartbeat(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse sessionHistory(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse devicesMe(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse requestSession(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse acceptSession(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse rejectSession(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse authProviders(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse login(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse registerAccount(const QJsonObject &body, const QHttpServerRequest &request);
    QHttpServerResponse appVersion(const QJsonObject &body, const QHttpServerRequest &request);

    // Looks up a session that is pending and whose parties match the body.
    std::optional<SessionRecord> pendingSessionFor(const QJsonObject &body, QHttpServerResponse *failure);
    QHttpServerResponse issueToken(const AccountRecord &account, const QString &message,
                                   QHttpServerResponder::StatusCode status);

    IStore *m_store;
    SignalingHub *m_hub;
    const ServerSettings &m_settings;
    RateLimiter m_loginFailures;
    RateLimiter m_sessionRequests;
};

} // namespace mirel::server
