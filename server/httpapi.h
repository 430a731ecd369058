#pragma once

#include "loginthrottle.h"
#include "ratelimiter.h"
#include "requestsignature.h"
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
    static constexpr int peerLimit = 200;
    static constexpr int maxNameLength = 200;
    static constexpr int maxReasonLength = 500;
    static constexpr int minPasswordLength = 8;
    static constexpr int maxPasswordLength = 1024;

    HttpApi(IStore *store, SignalingHub *hub, const ServerSettings &settings, QObject *parent = nullptr);

    void registerRoutes(QHttpServer *server);

private:
    // The device a request comes from, proven by its signature; with device
    // signatures off, anyone may act for any device.
    struct Caller {
        bool anyone = false;
        QString deviceId;
        bool is(const QString &publicId) const { return anyone || (!publicId.isEmpty() && deviceId == publicId); }
    };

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

    // The signer of the request, or nothing with the 401 (or 500) to answer.
    std::optional<Caller> authenticate(const QHttpServerRequest &request, QHttpServerResponse *refusal,
                                       const RequestSignature::PresentedKey *presented = nullptr);
    // False with the 403 to answer when the caller may not act for party.
    bool actsFor(const Caller &caller, const QString &party, const QHttpServerRequest &request,
                 QHttpServerResponse *refusal);
    // Both of the above: true when the request is signed by the party it acts for.
    bool authorize(const QHttpServerRequest &request, const QString &party, QHttpServerResponse *refusal,
                   const RequestSignature::PresentedKey *presented = nullptr);

    // Looks up a session that is pending, answered by its host, and whose
    // parties match the body.
    std::optional<SessionRecord> pendingSessionFor(const QJsonObject &body, const QHttpServerRequest &request,
                                                   QHttpServerResponse *failure);
    QHttpServerResponse issueToken(const AccountRecord &account, const QString &message,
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
