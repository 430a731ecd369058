#pragma once

#include "apirequest.h"
#include "apiresult.h"
#include "loginthrottle.h"
#include "ratelimiter.h"
#include "requestsignature.h"
#include "serversettings.h"
#include "store.h"

#include <QJsonObject>
#include <QList>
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
    static constexpr int peerLimit = 200;
    static constexpr int maxNameLength = 200;
    static constexpr int maxReasonLength = 500;
    static constexpr int minPasswordLength = 8;
    static constexpr int maxPasswordLength = 1024;

    HttpApi(IStore *store, SignalingHub *hub, const ServerSettings &settings, QObject *parent = nullptr);

    // The routes in a fixed order; handle() takes an index into them.
    static int routeCount();
    static QString routePath(int route);

    // Serves every route on the HTTP server.
    void registerRoutes(QHttpServer *server);
    // Answers a request that reached route: its method, body and signature
    // are checked here, not by the HTTP server.
    ApiResult handle(int route, const ApiRequest &request);

private:
    // The device a request comes from, proven by its signature; with device
    // signatures off, anyone may act for any device.
    struct Caller {
        bool anyone = false;
        QString deviceId;
        bool is(const QString &publicId) const { return anyone || (!publicId.isEmpty() && deviceId == publicId); }
    };

    using Handler = ApiResult (HttpApi::*)(const QJsonObject &body, const ApiRequest &request);
    struct Route {
        const char *path;
        QByteArray method;
        Handler handler;
    };
    static const QList<Route> &routes();

    ApiResult registerDevice(const QJsonObject &body, const ApiRequest &request);
    ApiResult oneTimeCode(const QJsonObject &body, const ApiRequest &request);
    ApiResult heartbeat(const QJsonObject &body, const ApiRequest &request);
    ApiResult sessionHistory(const QJsonObject &body, const ApiRequest &request);
    ApiResult devicesMe(const QJsonObject &body, const ApiRequest &request);
    ApiResult requestSession(const QJsonObject &body, const ApiRequest &request);
    ApiResult acceptSession(const QJsonObject &body, const ApiRequest &request);
    ApiResult rejectSession(const QJsonObject &body, const ApiRequest &request);
    ApiResult authProviders(const QJsonObject &body, const ApiRequest &request);
    ApiResult login(const QJsonObject &body, const ApiRequest &request);
    ApiResult registerAccount(const QJsonObject &body, const ApiRequest &request);
    ApiResult appVersion(const QJsonObject &body, const ApiRequest &request);

    // The signer of the request, or nothing with the 401 (or 500) to answer.
    std::optional<Caller> authenticate(const ApiRequest &request, ApiResult *refusal,
                                       const RequestSignature::PresentedKey *presented = nullptr);
    // False with the 403 to answer when the caller may not act for party.
    bool actsFor(const Caller &caller, const QString &party, const ApiRequest &request,
                 ApiResult *refusal);
    // Both of the above: true when the request is signed by the party it acts for.
    bool authorize(const ApiRequest &request, const QString &party, ApiResult *refusal,
                   const RequestSignature::PresentedKey *presented = nullptr);

    // Looks up a session that is pending, answered by its host, and whose
    // parties match the body.
    std::optional<SessionRecord> pendingSessionFor(const QJsonObject &body, const ApiRequest &request,
                                                   ApiResult *failure);
    ApiResult issueToken(const AccountRecord &account, const QString &message,
                         QHttpServerResponder::StatusCode status);

    IStore *m_store;
    SignalingHub *m_hub;
    const ServerSettings &m_settings;
    LoginThrottle m_loginFailures;
    RateLimiter m_sessionRequests;
    // Every lookup a viewer makes, answered or not: the online/offline and
    // code/no-code answers must not become a free oracle.
    RateLimiter m_viewerLookups;
};

} // namespace mirel::server
