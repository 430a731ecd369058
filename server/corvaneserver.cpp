#include "corvaneserver.h"

#include "guardedtcpserver.h"
#include "httpapi.h"
#include "logger.h"
#include "operationsendpoints.h"
#include "redisbroker.h"
#include "signalinghub.h"
#include "storefactory.h"
#include "tlsfiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace mirel::server {
namespace {

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("upgrade", Qt::CaseInsensitive) == 0
            && value.trimmed().compare("websocket", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void writeError(QHttpServerResponder &responder, QHttpServerResponder::StatusCode status, const QString &message)
{
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, status);
}

ConnectionGuard::Limits connectionLimits(const ServerSettings &settings)
{
    ConnectionGuard::Limits limits;
    limits.request.maxBodyBytes = HttpApi::maxBodyBytes;
    constexpr int aDay = 24 * 60 * 60;
    limits.headerTimeoutMs = std::min(settings.headerTimeoutSeconds, aDay) * 1000;
    limits.idleTimeoutMs = std::min(settings.idleTimeoutSeconds, aDay) * 1000;
    return limits;
}

GuardedTcpServer::Caps connectionCaps(const ServerSettings &settings)
{
    return {settings.maxConnections, settings.maxConnectionsPerAddress};
}

} // namespace

CorvaneServer::CorvaneServer(ServerSettings settings, QObject *parent)
    : QObject(parent), serverSettings(std::move(settings))
{
    if (serverSettings.databasePath.isEmpty())
        serverSettings.databasePath = defaultDatabasePath();
}

CorvaneServer::~CorvaneServer()
{
    stop();
}

bool CorvaneServer::start(QString *errorText)
{
    store = createStore(serverSettings.databasePath);
    if (!store->open(errorText)) {
        store.reset();
        return false;
    }
    hub = new SignalingHub(store.get(), serverSettings, this);
    if (!serverSettings.brokerUrl.isEmpty() && !startBroker(errorText)) {
        stop();
        return false;
    }
    api = new HttpApi(store.get(), hub, serverSettings, this);
    http = new QHttpServer(this);
    api->registerRoutes(http);
    OperationsEndpoints::registerRoutes(http, store.get(), hub, broker);

    // The signaling path: upgrades are taken by the hub; the route must leave
    // the responder untouched for them. Plain requests get 426.
    http->route(QStringLiteral("/ws/signaling"),
                  [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                      if (!isWebSocketUpgrade(request))
                          writeError(responder, QHttpServerResponder::StatusCode::UpgradeRequired,
                                     QStringLiteral("This path takes WebSocket upgrades only."));
                  });
    connect(http, &QAbstractHttpServer::newWebSocketConnection, this, [this]() {
        while (http->hasPendingWebSocketConnections())
            hub->acceptConnection(http->nextPendingWebSocketConnection());
    });
    http->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        writeError(responder, QHttpServerResponder::StatusCode::NotFound, QStringLiteral("Not found."));
    });
    http->afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        log::info(QStringLiteral("http"), QStringLiteral("Request handled."),
                  {{QStringLiteral("path"), request.url().path()},
                   {QStringLiteral("status"), int(response.statusCode())},
                   {QStringLiteral("peer"), request.remoteAddress().toString()}});
        return std::move(response);
    });

    std::optional<QSslConfiguration> tls;
    if (!serverSettings.tlsCertificatePath.isEmpty()) {
        tls = TlsFiles::load(serverSettings.tlsCertificatePath, serverSettings.tlsKeyPath, errorText);
        if (!tls) {
            stop();
            return false;
        }
    }
    auto *listener =
        new GuardedTcpServer(connectionLimits(serverSettings), connectionCaps(serverSettings), std::move(tls), http);
    if (listener->listen(serverSettings.listenAddress, serverSettings.listenPort)) {
        http->bind(listener);
        listeningPort = listener->serverPort();
    }
    if (listeningPort == 0) {
        *errorText = QStringLiteral("Cannot listen on %1:%2.")
                         .arg(serverSettings.listenAddress.toString())
                         .arg(serverSettings.listenPort);
        stop();
        return false;
    }
    hub->restoreActiveSessions();
    maintenance = new QTimer(this);
    maintenance->setInterval(60 * 1000);
    connect(maintenance, &QTimer::timeout, this, [this]() {
        store->expirePendingSessions(QDateTime::currentDateTimeUtc().addSecs(-HttpApi::pendingRequestSeconds));
    });
    maintenance->start();
    store->expirePendingSessions(QDateTime::currentDateTimeUtc().addSecs(-HttpApi::pendingRequestSeconds));
    return true;
}

// Redis need not answer yet: the broker connects (and connects again) by
// itself, and records the devices once it can.
bool CorvaneServer::startBroker(QString *errorText)
{
    const auto endpoint = RedisEndpoint::parse(serverSettings.brokerUrl, errorText);
    if (!endpoint)
        return false;
    RedisBrokerTiming timing;
    timing.claimLifetimeMs = int(serverSettings.brokerClaimSeconds * 1000.0);
    timing.heartbeatIntervalMs = timing.claimLifetimeMs / 3;
    broker = new RedisBroker(*endpoint, timing, serverSettings.instanceId, this);
    hub->useBroker(broker);
    broker->start();
    log::info(QStringLiteral("broker"), QStringLiteral("Sharing devices through Redis."),
              {{QStringLiteral("redis"), endpoint->toString()}, {QStringLiteral("instance"), broker->instanceId()}});
    return true;
}

// The devices of a stopping instance are offline at once for the others,
// not only once their records expire.
void CorvaneServer::releaseDevices()
{
    const auto released = std::make_shared<bool>(false);
    broker->releaseAll([released](bool) { *released = true; });
    QElapsedTimer waited;
    waited.start();
    while (!*released && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void CorvaneServer::stop()
{
    if (maintenance) {
        delete maintenance;
        maintenance = nullptr;
    }
    if (http) {
        for (QTcpServer *server : http->servers())
            server->close();
    }
    if (hub) {
        // Close the links politely and give the peers a moment to answer.
        hub->closeAll();
        QElapsedTimer waited;
        waited.start();
        while (hub->linkCount() > 0 && waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (broker)
        releaseDevices();
    delete http;
    http = nullptr;
    delete api;
    api = nullptr;
    delete hub;
    hub = nullptr;
    // After the hub, whose closed links have released their devices.
    delete broker;
    broker = nullptr;
    if (store) {
        store->close();
        store.reset();
    }
}

} // namespace mirel::server
