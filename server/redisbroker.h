#pragma once

#include "redisconnection.h"
#include "redisendpoint.h"
#include "signalingkinds.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace mirel::server {

struct RedisBrokerTiming {
    // A device's record outlives its instance's last heartbeat by at most this.
    int claimLifetimeMs = 45000;
    int heartbeatIntervalMs = 15000;
    RedisTiming connection;
};

// What the server instances behind one load balancer share through Redis:
// which instance holds each device's signaling link, and one channel per
// instance for the messages meant for the devices it holds.
//
// Records live under "corvane:device:<device id>" and name the instance; they
// expire unless the instance's heartbeat renews them, so that the devices of
// an instance that died fall offline by themselves. Channels are
// "corvane:instance:<instance id>". Two connections: one for commands, one
// subscribed to the instance's own channel; the broker is available while
// both are up, and each connects again by itself after it dropped.
//
// Answers come later, from the event loop, and only while the broker lives.
// Destroy it from the event loop (deleteLater), not from a slot of its own
// signals or inside one of its answers.
class RedisBroker : public QObject
{
    Q_OBJECT

public:
    // The largest message carried: a frame and its envelope.
    static constexpr qint64 maxMessageBytes = signalingkinds::maxFrameBytes + 64 * 1024;
    // Instance and device ids: 1 to 64 printable ASCII characters.
    static constexpr int maxIdLength = 64;

    using InstanceAnswer = std::function<void(const QString &instanceId)>;
    using Answer = std::function<void(bool ok)>;

    // instanceId: empty, or not a usable id, makes a random one.
    explicit RedisBroker(const RedisEndpoint &endpoint, const RedisBrokerTiming &timing = {},
                         const QString &instanceId = QString(), QObject *parent = nullptr);
    ~RedisBroker() override;

    // Starts connecting; until Redis answers the broker is not available.
    void start();
    const QString &instanceId() const { return ownId; }
    bool isReachable() const { return available; }
    // Why Redis was last out of reach; empty while it never was.
    QString lastError() const { return errorText; }
    // Messages for this instance refused for their size.
    qint64 refusedMessages() const { return refusedBySize; }

    // This instance holds the device's link from now on (the newest claim
    // wins). Recorded at once when Redis is reachable; otherwise once it is
    // again, unless another instance has claimed the device by then. False
    // for an unusable id. previousHolder (optional) learns which instance
    // the record named before (empty: none, or Redis did not answer).
    bool claimDevice(const QString &deviceId, InstanceAnswer previousHolder = {});
    // Removes the device's record, unless another instance has claimed it since.
    void releaseDevice(const QString &deviceId);
    // Releases every device this instance holds (it is stopping); done learns
    // whether Redis has carried out the releases.
    void releaseAll(Answer done);
    // The instance holding the device; empty when none does or Redis does not answer.
    void locateDevice(const QString &deviceId, InstanceAnswer answer);
    // Sends the message to the instance's channel. False, with nothing sent,
    // when Redis is out of reach or the message is empty or too large;
    // delivered (optional) learns whether that instance was listening.
    bool publish(const QString &instanceId, const QByteArray &message, Answer delivered = {});
    // Whether Redis answers a PING in time (a health check).
    void ping(Answer answer);

    static bool isUsableId(const QString &id);

Q_SIGNALS:
    void availabilityChanged(bool available);
    // A message published to this instance's channel.
    void messageArrived(const QByteArray &message);

private:
    void onCommandsReady();
    void onMessagesReady();
    void onConnectionDown(const QString &reason);
    void onPush(const redisReply *push);
    void beat();
    void renewClaims(const QStringList &deviceIds);
    void sendRelease(const QString &deviceId);
    void updateAvailability();
    void answerLater(std::function<void()> answer);

    RedisBrokerTiming timing;
    RedisEndpoint endpoint;
    QString ownId;
    QByteArray ownChannel;
    QSet<QString> heldDevices;
    QSet<QString> pendingReleases;   // released while Redis was out of reach
    bool subscribed = false;
    bool available = false;
    bool outageLogged = false;
    QString errorText;
    qint64 refusedBySize = 0;
    QTimer *heartbeat;
    QTimer *messagesDeadline;        // the subscription or the heartbeat's probe must show by then
    // Last, so that they go first: their handlers use the members above.
    std::unique_ptr<RedisConnection> commands;
    std::unique_ptr<RedisConnection> messages;
};

} // namespace mirel::server
