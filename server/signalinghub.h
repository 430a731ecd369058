#pragma once

#include "serversettings.h"
#include "store.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class QWebSocket;

namespace mirel::server {

// The WebSocket signaling relay: one link per device, verified by a
// "register_device" signed by the device's key over the link's challenge,
// relaying the session kinds between the two parties of an active session
// only.
class SignalingHub : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maxMessageBytes = 16 * 1024 * 1024;
    static constexpr qint64 backPressureBytes = 8 * 1024 * 1024;
    // Past this much queued towards a link even control messages would have
    // to be dropped; the link is closed instead (its device reconnects).
    static constexpr qint64 maxQueuedBytes = 24 * 1024 * 1024;
    // A link that has not proven its device has nothing large to say.
    static constexpr qint64 maxUnprovenMessageBytes = 64 * 1024;
    static constexpr int verifyTimeoutMs = 30000;
    static constexpr int keepAliveIntervalMs = 20000;
    static constexpr int idleTimeoutMs = 60000;
    static constexpr int maxSessionIdLength = 64; // ids are UUIDs; longer ones are not looked up

    SignalingHub(IStore *store, const ServerSettings &settings, QObject *parent = nullptr);
    ~SignalingHub() override;

    // Takes an upgraded socket from the HTTP server.
    void acceptConnection(std::unique_ptr<QWebSocket> socket);

    // A device is online while it has a verified link.
    bool isOnline(const QString &publicId) const;
    // The account (id, e-mail) that the device's link carried a valid token
    // for; empty strings when none.
    std::pair<QString, QString> linkAccount(const QString &publicId) const;
    bool sendToDevice(const QString &publicId, const QString &type, const QJsonObject &payload);

    // Starts relaying for a session that the HTTP API made active.
    void trackActiveSession(const SessionRecord &record);
    // Loads the sessions that were active when the server last stopped; their
    // parties get the usual grace period to come back.
    void restoreActiveSessions();
    // Closes every link (server shutdown).
    void closeAll();
    int linkCount() const;

private:
    struct Link;
    struct ActiveSession {
        QString id;
        QString hostDeviceId;
        QString viewerDeviceId;
    };

    void onTextFrame(Link *link, const QString &frame, bool isLastFrame);
    void onBinaryFrame(Link *link, const QByteArray &frame, bool isLastFrame);
    void countFrameBytes(Link *link, qint64 bytes, bool isLastFrame);
    void onTextMessage(Link *link, const QString &text);
    void onDisconnected(Link *link);
    void handleRegisterDevice(Link *link, const QJsonObject &payload);
    void refuseLink(Link *link, const QString &problem);
    void withdrawRequest(Link *link, const QJsonObject &payload);
    void relay(Link *link, const QString &type, const QJsonObject &payload);
    void drop(Link *link, const char *reason);
    void sendTo(Link *link, const QString &type, const QJsonObject &payload);
    void sendError(Link *link, const QString &message);
    void attachVerifiedLink(Link *link);
    void startGraceTimer(const QString &deviceId);
    void stopGraceTimer(const QString &deviceId);
    void graceExpired(const QString &deviceId);
    void endTrackedSession(const QString &sessionId, const QString &reason, const QString &notifyDeviceId);
    bool hasActiveSession(const QString &deviceId) const;
    void sweep();

    IStore *m_store;
    const ServerSettings &m_settings;
    QHash<QWebSocket *, Link *> m_links;
    QHash<QString, Link *> m_deviceLinks;               // verified links by device
    QHash<QString, ActiveSession> m_activeSessions;     // by session id
    QHash<QString, QTimer *> m_graceTimers;             // by device id
    QTimer *m_sweepTimer = nullptr;
};

} // namespace mirel::server
