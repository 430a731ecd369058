#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace mirel::server {

class RedisBroker;

// Carries signaling messages to the devices whose links other instances hold,
// through the broker: each message goes to the channel of the instance that
// holds its recipient, in the order it was handed over. Where a device sits
// is asked of Redis and remembered for a moment, so that a stream of frames
// costs one lookup, not one each.
//
// Between instances a message is "<device id>\n<kind>\n<hops>\n<envelope>":
// the envelope is the text the recipient's link gets, untouched; hops is 1
// when an instance that no longer held the device passed it on (once only).
class InstanceRelay : public QObject
{
    Q_OBJECT

public:
    // Not kinds a device can send. One instance tells another that a session
    // with a party there became active ({"session_id", "host_device_id",
    // "viewer_device_id"}), or that a device it held linked elsewhere since.
    static const QString sessionNoteKind;
    static const QString deviceMovedKind;
    // How long a device's instance is taken as known.
    static constexpr int locationLifetimeMs = 1000;
    // Frames towards one device are dropped while this much of what was sent
    // towards it waits for a lookup or for Redis; control messages past the
    // second bound while its instance is looked up.
    static constexpr qint64 maxWaitingFrameBytes = 8 * 1024 * 1024;
    static constexpr qint64 maxWaitingBytes = 32 * 1024 * 1024;
    static constexpr int maxKnownLocations = 100000;

    enum class Presence {
        Elsewhere, // another instance holds the device's link
        Nowhere,   // no instance does
        Unknown,   // Redis is out of reach: nothing can be said
    };

    explicit InstanceRelay(RedisBroker *broker, QObject *parent = nullptr);

    // Sends the envelope towards the device on whichever instance holds it.
    void forward(const QString &deviceId, const QString &kind, const QByteArray &envelope, int hops = 0);
    // Tells the instance that held the device that its link is elsewhere now.
    void tellMoved(const QString &instanceId, const QString &deviceId);
    // Where the device's link is, answered from the event loop.
    void locate(const QString &deviceId, std::function<void(Presence)> answer);
    // The device's link is here now: what was known about it is stale.
    void forgetLocation(const QString &deviceId);

Q_SIGNALS:
    // A message for a device of this instance, as another instance sent it
    // (or as this one meant for another, when the device came here meanwhile).
    void arrived(const QString &deviceId, const QString &kind, const QByteArray &envelope, int hops);
    // A message that reached no instance holding its device.
    void lost(const QString &kind);

private:
    struct Location {
        QString instanceId;
        qint64 knownUntilMs = 0;
    };
    struct Message {
        QString kind;
        QByteArray envelope;
        int hops = 0;
    };
    struct Waiting {
        QList<Message> messages;
        qint64 bytes = 0;
    };

    void onMessage(const QByteArray &message);
    void located(const QString &deviceId, const QString &instanceId);
    void publish(const QString &instanceId, const QString &deviceId, const Message &message);
    static bool isFrame(const QString &kind);

    RedisBroker *broker;
    QElapsedTimer clock;
    QHash<QString, Location> locations;
    QHash<QString, Waiting> waiting; // by device, while its instance is looked up
    QHash<QString, qint64> unsent;   // bytes published towards a device that Redis has not taken yet
};

} // namespace mirel::server
