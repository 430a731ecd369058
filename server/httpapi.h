#pragma once

#include "apirequest.h"
#include "apiresult.h"
#include "loginthrottle.h"
#include "passwordhasher.h"
#include "ratelimiter.h"
#include "requestsignature.h"
#include "serversettings.h"
#include "store.h"

#include "protocol/keyoffer.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>

class QHttpServer;
class QHttpServerRequest;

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

    using Reply = std::function<void(const ApiResult &)>;

    HttpApi(IStore *store, SignalingHub *hub, const ServerSettings &settings, QObject *parent = nullptr);

    // The routes in a fixed order; handle() takes an index into them.
    static int routeCount();
    static QString routePath(int route);
    // The route serving path, or -1.
    static int routeOf(const QString &path);
    // Sign-in and account creation answer later, once a worker thread has
    // hashed the password, and so do the routes that ask where a device is
    // online (at once while it is here); the other routes answer at once.
    static bool answersLater(int route);

    // Serves every route on the HTTP server.
    void registerRoutes(QHttpServer *server);
    // Answers a request that reached route through reply, on this object's
    // thread: at once, or for answersLater() routes from the event loop (not
    // at all if this object is gone by then). Method, body and signature are
    // checked here, not by the HTTP server.
    void handle(int route, const ApiRequest &request, const Reply &reply);
    // Cheaper password hashing, for the fuzzer.
    void setPasswordCost(const PasswordCost &cost) { passwords.setCost(cost); }

private:
    // The device a request comes from, proven by its signature; with device
    // signatures off, anyone may act for any device.
    struct Caller {
        bool anyone = false;
        QString deviceId;
        bool is(const QString &publicId) const { return anyone || (!publicId.isEmpty() && deviceId == publicId); }
    };

    using Handler = ApiResult (HttpApi::*)(const QJsonObject &body, const ApiRequest &request);
    using LaterHandler = void (HttpApi::*)(const QJsonObject &body, const ApiRequest &request, const Reply &reply);
    struct Route {
        const char *path;
        QByteArray method;
        Handler handler = nullptr;
        LaterHandler laterHandler = nullptr;
    };
    static const QList<Route> &routes();

    // Answers through the responder once the result is there, if the client still waits.
    void answerLater(int route, const QHttpServerRequest &request, QHttpServerResponder &&responder);

    ApiResult registerDevice(const QJsonObject &body, const ApiRequest &request);
    ApiResult oneTimeCode(const QJsonObject &body, const ApiRequest &request);
    ApiResult heartbeat(const QJsonObject &body, const ApiRequest &request);
    ApiResult sessionHistory(const QJsonObject &body, const ApiRequest &request);
    void devicesMe(const QJsonObject &body, const ApiRequest &request, const Reply &reply);
    void requestSession(const QJsonObject &body, const ApiRequest &request, const Reply &reply);
    IStore::Result fileRequest(const SessionRecord &record);
    // codeDigest: the digest of the one-time code the viewer asked by, or empty.
    ApiResult requestOnlineHost(const QJsonObject &body, const DeviceRecord &viewer, const DeviceRecord &host,
                                const std::optional<protocol::KeyOffer> &offer, const QString &codeDigest);
    ApiResult acceptSession(const QJsonObject &body, const ApiRequest &request);
    ApiResult rejectSession(const QJsonObject &body, const ApiRequest &request);
    ApiResult authProviders(const QJsonObject &body, const ApiRequest &request);
    void login(const QJsonObject &body, const ApiRequest &request, const Reply &reply);
    void registerAccount(const QJsonObject &body, const ApiRequest &request, const Reply &reply);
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
    // The answer to a sign-in whose password check came back.
    ApiResult signInChecked(const std::optional<AccountRecord> &account, bool valid, const QString &limitKey,
                            const QString &address);
    ApiResult createAccount(const QString &email, const QString &passwordHash);

    IStore *store;
    SignalingHub *hub;
    const ServerSettings &settings;
    LoginThrottle loginFailures;
    RateLimiter sessionRequests;
    // Every lookup a viewer makes, answered or not: the online/offline and
    // code/no-code answers must not become a free oracle.
    RateLimiter viewerLookups;
    PasswordHasher passwords;
    // E-mails whose sign-in is being checked: one at a time each, or parallel
    // guesses would all pass the throttle before the first failure counts.
    QSet<QString> signInsChecking;
};

} // namespace mirel::server
