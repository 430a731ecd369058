#pragma once

#include "core/sessioncontroller.h"
#include "recordinghttpserver.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"
#include "tempprofile.h"

#include <memory>

namespace mirel::testsupport {

// One client's storage in a temporary profile and a controller built on it,
// talking to a recording server on loopback.
class ControllerFixture {
public:
    ControllerFixture()
    {
        ClientLog::initialize(profile.dataDirectory());
        pointClientAt(server.baseUrl());
    }
    ~ControllerFixture() { qunsetenv("CORVANE_SERVER_URL"); }

    static void pointClientAt(const QString &url) { qputenv("CORVANE_SERVER_URL", url.toUtf8()); }

    // Builds (or rebuilds, as after a restart) the stores and the controller.
    core::SessionController &start()
    {
        controller.reset();
        config = std::make_unique<ConfigStore>(profile.configPath(), profile.keyFilePath());
        config->load();
        identity = std::make_unique<DeviceIdentity>(config.get());
        audit = std::make_unique<AuditLog>(profile.dataDirectory());
        controller = std::make_unique<core::SessionController>(config.get(), identity.get(), audit.get());
        return *controller;
    }
    core::SessionController &startAndInitialize()
    {
        start();
        controller->initialize();
        return *controller;
    }

    QString clientLog() const { return profile.clientLogPath(); }
    QString auditLogPath() const { return profile.auditLogPath(); }
    QList<QJsonObject> logLines(const QString &message) const
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &line : readJsonLines(clientLog())) {
            if (line.value(QStringLiteral("message")).toString() == message)
                matching << line;
        }
        return matching;
    }
    QList<QJsonObject> auditEvents(const QString &type) const
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &line : readJsonLines(auditLogPath())) {
            if (line.value(QStringLiteral("event_type")).toString() == type)
                matching << line;
        }
        return matching;
    }

    TempProfile profile;
    RecordingHttpServer server;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<DeviceIdentity> identity;
    std::unique_ptr<AuditLog> audit;
    std::unique_ptr<core::SessionController> controller;
};

// A loopback port where nothing listens.
quint16 closedPort();

} // namespace mirel::testsupport
