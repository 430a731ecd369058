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

// One client's storage in its own temporary profile and a controller built
// on it, pointed at whatever CORVANE_SERVER_URL says.
class TestClient {
public:
    TestClient() { ClientLog::initialize(profile.dataDirectory()); }

    static void pointClientAt(const QString &url) { qputenv("CORVANE_SERVER_URL", url.toUtf8()); }

    // Builds (or rebuilds, as after a restart) the stores and the controller.
    core::SessionController &start(core::SessionServices services = core::SessionServices::platformDefaults())
    {
        controller.reset();
        config = std::make_unique<ConfigStore>(profile.configPath(), profile.keyFilePath());
        config->load();
        if (allowUnencryptedSessions)
            config->setValue(QStringLiteral("security.allow_unencrypted_sessions"), true);
        identity = std::make_unique<DeviceIdentity>(config.get());
        audit = std::make_unique<AuditLog>(profile.dataDirectory());
        controller = std::make_unique<core::SessionController>(config.get(), identity.get(), audit.get(),
                                                               std::move(services));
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
    QList<QJsonObject> logLines(const QString &message) const { return linesWhere(clientLog(), "message", message); }
    QList<QJsonObject> auditEvents(const QString &type) const { return linesWhere(auditLogPath(), "event_type", type); }

    TempProfile profile;
    // Peers scripted by a test offer no session keys; real clients do.
    bool allowUnencryptedSessions = false;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<DeviceIdentity> identity;
    std::unique_ptr<AuditLog> audit;
    std::unique_ptr<core::SessionController> controller;

private:
    static QList<QJsonObject> linesWhere(const QString &path, const char *member, const QString &value)
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &line : readJsonLines(path)) {
            if (line.value(QLatin1String(member)).toString() == value)
                matching << line;
        }
        return matching;
    }
};

// A client talking to a recording server on loopback.
class ControllerFixture : public TestClient {
public:
    ControllerFixture()
    {
        allowUnencryptedSessions = true;
        pointClientAt(server.baseUrl());
    }
    ~ControllerFixture() { qunsetenv("CORVANE_SERVER_URL"); }

    RecordingHttpServer server;
};

// A loopback port where nothing listens.
quint16 closedPort();

} // namespace mirel::testsupport
