#include "corvaneserver.h"

#include "guardedtcpserver.h"
#include "httpapi.h"
#include "logger.h"
#include "signalinghub.h"
#include "sqlitestore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>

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
    : QObject(parent), m_settings(std::move(settings))
{
    if (m_settings.databasePath.isEmpty())
        m_settings.databasePath = defaultDatabasePath();
}

CorvaneServer::~CorvaneServer()
{
    stop();
}

bool CorvaneServer::start(QString *errorText)
{
    m_store = std::make_unique<SqliteStore>(m_settings.databasePath);
    if (!m_store->open(errorText)) {
        m_store.reset();
        return false;
    }
    m_hub = new SignalingHub(m_store.get(), m_settings, this);
    m_api = new HttpApi(m_store.get(), m_hub, m_settings, this);
    m_http = new QHttpServer(this);
    m_api->registerRoutes(m_http);

    // The signaling path: upgrades are taken by the hub; the route must leave
    // the responder untouched for them. Plain requests get 426.
    m_http->route(QStringLiteral("/ws/signaling"),
                  [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                      if (!isWebSocketUpgrade(request))
                          writeError(responder, QHttpServerResponder::StatusCode::UpgradeRequired,
                                     QStringLiteral("This path takes WebSocket upgrades only."));
                  });
    connect(m_http, &QAbstractHttpServer::newWebSocketConnection, this, [this]() {
        while (m_http->hasPendingWebSocketConnections())
            m_hub->acceptConnection(m_http->nextPendingWebSocketConnection());
    });
    m_http->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        writeError(responder, QHttpServerResponder::StatusCode::NotFound, QStringLiteral("Not found."));
    });
    m_http->afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        log::info(QStringLiteral("http"), QStringLiteral("Request handled."),
                  {{QStringLiteral("path"), request.url().path()},
                   {QStringLiteral("status"), int(response.statusCode())},
                   {QStringLiteral("peer"), request.remoteAddress().toString()}});
        return std::move(response);
    });

    auto *listener = new GuardedTcpServer(connectionLimits(m_settings), connectionCaps(m_settings), m_http);
    if (listener->listen(m_settings.listenAddress, m_settings.listenPort)) {
        m_http->bind(listener);
        m_port = listener->serverPort();
    }
    if (m_port == 0) {
        *errorText = QStringLiteral("Cannot listen on %1:%2.")
                         .arg(m_settings.listenAddress.toString())
                         .arg(m_settings.listenPort);
        stop();
        return false;
    }
    m_hub->restoreActiveSessions();
    m_maintenance = new QTimer(this);
    m_maintenance->setInterval(60 * 1000);
    connect(m_maintenance, &QTimer::timeout, this, [this]() {
        m_store->expirePendingSessions(QDateTime::currentDateTimeUtc().addSecs(-HttpApi::pendingRequestSeconds));
    });
    m_maintenance->start();
    m_store->expirePendingSessions(QDateTime::currentDateTimeUtc().addSecs(-HttpApi::pendingRequestSeconds));
    return true;
}

void CorvaneServer::stop()
{
    if (m_maintenance) {
        delete m_maintenance;
        m_maintenance = nullptr;
    }
    if (m_http) {
        for (QTcpServer *server : m_http->servers())
            server->close();
    }
    if (m_hub) {
        // Close the links politely and give the peers a moment to answer.
        m_hub->closeAll();
        QElapsedTimer waited;
        waited.start();
        while (m_hub->linkCount() > 0 && waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    delete m_http;
    m_http = nullptr;
    delete m_api;
    m_api = nullptr;
    delete m_hub;
    m_hub = nullptr;
    if (m_store) {
        m_store->close();
        m_store.reset();
    }
}

} // namespace mirel::server
