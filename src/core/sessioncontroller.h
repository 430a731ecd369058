#pragma once

#include <QObject>
#include <QString>

namespace mirel {
class AuditLog;
class ConfigStore;
class DeviceIdentity;
}

namespace mirel::core {

// Drives both sides of a support session and all server-side work.
class SessionController : public QObject {
    Q_OBJECT
public:
    SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                      QObject *parent = nullptr);
    ~SessionController() override;

    bool initialize();

    QString deviceId() const;
    QString serverBaseUrl() const;

private:
    ConfigStore *config;
    DeviceIdentity *identity;
    AuditLog *audit;
};

} // namespace mirel::core
