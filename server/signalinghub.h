#pragma once

#include "servermetrics.h"
#include "serversettings.h"
#include "signalingchannel.h"
#include "signalingkinds.h"
#include "store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWebSocket;

namespace mirel::server {

class GoogleIdTokenVerifier;
class InstanceRelay;
class RedisBroker;

// The WebSocket signaling relay: one link per device, verified by a
// "register_device" signed by the device's key over the link's challenge,
// relaying the session kinds between the two parties of an active session
// only.
class SignalingHub : public QObject
{
    Q_OBJECT

public:
    // A link that has not proven its device has nothing large to say, and
    // says only "register_device" and "heartbeat".
    static constexpr qint64 maxUnprovenMessageBytes = signalingkinds::maxControlBytes;
    // An honest client sends at most a few withdrawals before its proof;
    // past this many refused kinds an unproven link is closed.
    static constexpr int maxRefusedBeforeProof = 16;
    // Frames are not queued towards a link that has this much queued already.
    static constexpr qint64 backPressureBytes = 8 * 1024 * 1024;
    // Above the most that frames alone can queue (back pressure plus one
    // frame): a control message that would take the queue past this cap ends
    // the link instead (its device reconnects).
    static constexpr qint64 maxQueuedBytes = 32 * 1024 * 1024;
    static_assert(backPressureBytes + signalingkinds::maxFrameBytes < maxQueuedBytes);
    static constexpr int verifyTimeoutMs = 30000;
    static constexpr int keepAliveIntervalMs = 20000;
    static constexpr int idleTimeoutMs = 60000;
    static constexpr int maxSessionIdLength = 64; // ids are UUIDs; longer ones are not looked up
    static constexpr int maxStoreLookupsPerSecond = 4;
    // Sessions a device takes part in at once, as its new instance adopts them.
    static constexpr int maxAdoptedSessions = 16;

    // What the limits did since the server started.
    struct Counters {
        qint64 framesDropped = 0;  // frames not queued towards a link that is behind
        qint64 linksCut = 0;       // links closed because their peer did not read
        qint64 refusedBySize = 0;  // messages larger than their kind or their link allows
        qint64 refusedByKind = 0;  // kinds the link may not send
        bool operator==(const Counters &) const = default;
    };

    SignalingHub(IStore *store, const ServerSettings &settings, QObject *parent = nullptr);
    ~SignalingHub() override;

    // Takes an upgraded socket from the HTTP server.
    void acceptConnection(std::unique_ptr<QWebSocket> socket);
    // Takes a link; the hub owns it from here on.
    void attachChannel(std::unique_ptr<SignalingChannel> channel);

    // Shares the devices' whereabouts with the other instances on the
    // broker's Redis, and relays to the devices they hold. Set once, before
    // the first link.
    void useBroker(RedisBroker *broker);

    // A device is online here while it has a verified link here.
    bool isOnline(const QString &publicId) const;
    // Whether the device has a verified link here or on another instance:
    // answered at once when the link is here, otherwise from the event loop.
    void locate(const QString &publicId, std::function<void(bool online)> answer);
    // The account (id, e-mail) that the device's link carried a valid token
    // for; empty strings when none.
    std::pair<QString, QString> linkAccount(const QString &publicId) const;
    // True when the message was sent to the device's link here or handed on
    // towards another instance.
    bool sendToDevice(const QString &publicId, const QString &type, const QJsonObject &payload);

    // Starts relaying for a session that the HTTP API made active.
    void trackActiveSession(const SessionRecord &record);
    // Loads the sessions that were active when the server last stopped; their
    // parties get the usual grace period to come back.
    void restoreActiveSessions();
    // Closes every link (server shutdown).
    void closeAll();
    int linkCount() const;
    const Counters &counters() const { return counts; }
    // The counts and latency since the start, with the gauges of this moment.
    QByteArray metricsText() const;

private:
    // A child of its channel: it lives until the channel is deleted, after
    // the call chain that saw the link go, so that no caller holds a deleted one.
    struct Link : QObject {
        explicit Link(SignalingChannel *owner) : QObject(owner), channel(owner) {}
        SignalingChannel *channel;
        QString deviceId;          // "ddd ddd ddd" from the query
        QString nonce;             // the auth_challenge this link must sign
        bool verified = false;
        bool closing = false;
        QString accountId;
        QString accountEmail;
        qint64 messageBytes = 0;   // bytes of the message being received so far
        QDateTime openedAt;
        QDateTime lastActivity;
        qint64 received = 0;
        qint64 relayed = 0;
        qint64 dropped = 0;
        QJsonObject droppedByReason;
        int refusedBeforeProof = 0;
        qint64 framesDroppedTowards = 0; // frames not queued towards this link
        QElapsedTimer lookupWindow;      // store lookups of unknown sessions, per second
        int lookupsInWindow = 0;
    };
    struct ActiveSession {
        QString id;
        QString hostDeviceId;
        QString viewerDeviceId;
    };

    void onTextFrame(Link *link, const QString &frame, bool isLastFrame);
    void onBinaryFrame(Link *link, const QByteArray &frame, bool isLastFrame);
    void countFrameBytes(Link *link, qint64 bytes, bool isLastFrame);
    void onTextMessage(Link *link, const QString &text);
    void refuseKind(Link *link, const QString &type);
    void refuseSize(Link *link, const QString &type, qint64 bytes);
    void onDisconnected(Link *link);
    void checkGoogleToken(Link *link, const QString &token);
    void sendChallenge(Link *link);
    void handleRegisterDevice(Link *link, const QJsonObject &payload);
    void refuseLink(Link *link, const QString &problem);
    void withdrawRequest(Link *link, const QJsonObject &payload);
    void relay(Link *link, const QString &type, const QJsonObject &payload);
    void drop(Link *link, const QString &type, const char *reason);
    enum class Delivery { Sent, FrameDropped, LinkCut, LinkClosing };
    Delivery deliver(Link *link, const QString &type, const QByteArray &text);
    Delivery sendTo(Link *link, const QString &type, const QJsonObject &payload);
    void sendError(Link *link, const QString &message);
    void cutLink(Link *link, qint64 queued);
    void closeLink(Link *link, QWebSocketProtocol::CloseCode code, const QString &reason);
    void attachVerifiedLink(Link *link);
    void startGraceTimer(const QString &deviceId);
    void stopGraceTimer(const QString &deviceId);
    void graceExpired(const QString &deviceId);
    void endTrackedSession(const QString &sessionId, const QString &reason, const QString &notifyDeviceId);
    bool hasActiveSession(const QString &deviceId) const;
    bool holdsParty(const ActiveSession &session) const;
    // The active session of the id the link names; with a broker, one that
    // became active on another instance is taken from the store (a few
    // lookups a second per link at most).
    std::optional<ActiveSession> sessionFor(Link *link, const QString &sessionId);
    bool mayLookUpStore(Link *link);
    void endSessionsOf(const QString &deviceId);
    void forgetSessionsHeldElsewhere(const QString &deviceId);
    void forgetSession(const QString &sessionId);
    void shareSession(const ActiveSession &session);
    void adoptSession(const ActiveSession &session);
    void adoptSessionsOf(const QString &deviceId);
    void claimDevice(const QString &deviceId);
    void onForwarded(const QString &deviceId, const QString &type, const QByteArray &text, int hops);
    void onSessionNote(const QByteArray &note);
    void onDeviceMoved(const QString &deviceId);
    void watchAbsentParties();
    void checkPresence(const QString &party);
    void sweep();
    void logCounters();

    IStore *store;
    const ServerSettings &settings;
    QHash<SignalingChannel *, Link *> linksByChannel;
    QHash<QString, Link *> deviceLinks;               // verified links by device
    QHash<QString, ActiveSession> activeSessions;     // by session id
    QHash<QString, QTimer *> graceTimers;             // by device id
    QTimer *sweepTimer = nullptr;
    std::unique_ptr<GoogleIdTokenVerifier> googleTokens; // only with Google sign-in configured
    RedisBroker *broker = nullptr;       // with several instances only
    InstanceRelay *instances = nullptr;
    QTimer *presenceWatch = nullptr;
    Counters counts;
    Counters loggedCounters;
    ServerMetrics metrics;
    QElapsedTimer arrival; // since the message being handled arrived whole
};

} // namespace mirel::server
