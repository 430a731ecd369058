#pragma once

#include "core/recentdevice.h"
#include "core/serverapi.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace mirel {
class AuditLog;
class ConfigStore;
class DeviceIdentity;
}

namespace mirel::core {

class ServerApi;

// How this device is known to the server and to its user: registration,
// the one-time support code and its countdown, heartbeats, and the recent
// devices with their presence.
class Presence : public QObject {
    Q_OBJECT
public:
    Presence(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit, ServerApi *api,
             QObject *parent = nullptr);

    // The stored recent devices; the code counts as expired until the
    // server (or the fallback) gives one.
    void restore();
    // Registers, then runs next whatever the answer (a device the server
    // does not know yet cannot sign for anything else).
    void registerDevice(std::function<void()> next);
    void renewSupportCodeIfDue();
    void regenerateSupportCode();
    void sendHeartbeat();
    void startHeartbeats();
    void setHeartbeatIntervalMs(int milliseconds);
    void refreshSessionHistory();
    void rememberDevice(const QString &id, const QString &name, bool online);

    QString supportCode() const;
    QString supportCodeExpiryText() const;
    QList<RecentDevice> recentDevices() const;

Q_SIGNALS:
    void supportCodeChanged(const QString &code, const QString &expiryText);
    void recentDevicesChanged(const QList<mirel::core::RecentDevice> &devices);
    void registrationFailed(const mirel::core::ApiReply &reply);
    void heartbeatDue();

private:
    QString deviceId() const;
    void onCountdownTick();
    void onSupportCodeAnswer(const ApiReply &reply);
    void takeSupportCode(const QString &code, const QDateTime &expiry, const QString &source);
    void refreshPresence(QList<RecentDevice> candidates);
    void publishRecentDevices();

    ConfigStore *config;
    DeviceIdentity *identity;
    AuditLog *audit;
    ServerApi *api;
    QString code;
    QDateTime codeExpiry;
    QList<RecentDevice> recent;
    QTimer countdownTimer;
    QTimer heartbeatTimer;
};

} // namespace mirel::core
