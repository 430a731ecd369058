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
// Between instances a message is "<device id>\n<kind>\n<envelope>": the
// envelope is the text the recipient's link gets, untouched.
class InstanceRelay : public QObject
{
    Q_OBJECT

public:
    // Not a kind a device can send: one instance tells another that a session
    // with a party there became active ({"session_id", "host_device_id",
    // "viewer_device_id"}).
    static const QString sessionNoteKind;
    // How long a device's instance is taken as known.
    static constexpr int locationLifetimeMs = 1000;
    // What waits for one device while its instance is looked up: frames go
    // past the first bound, everything past the second.
    static constexpr qint64 maxWaitingFrameBytes = 8 * 1024 * 1024;
    static constexpr qint64 maxWaitingBytes = 32 * 1024 * 1024;
    static constexpr int maxKnownLocations = 100000;

    explicit InstanceRelay(RedisBroker *broker, QObject *parent = nullptr);

    // Sends the envelope towards the device on whichever instance holds it.
    void forward(const QString &deviceId, const QString &kind, const QByteArray &envelope);
    // Whether another instance holds the device's link; answered from the
    // event loop, false when Redis does not answer.
    void locate(const QString &deviceId, std::function<void(bool held)> answer);
    // The device's link is here now: what was known about it is stale.
    void forgetLocation(const QString &deviceId);

Q_SIGNALS:
    // A message for a device of this instance, as another instance sent it.
    void arrived(const QString &deviceId, const QString &kind, const QByteArray &envelope);
    // A message that reached no instance holding its device.
    void lost(const QString &kind);

private:
    struct Location {
        QString instanceId;
        qint64 knownUntilMs = 0;
    };
    struct Waiting {
        QList<std::pair<QString, QByteArray>> messages;
        qint64 bytes = 0;
    };

    void onMessage(const QByteArray &message);
    void located(const QString &deviceId, const QString &instanceId);
    void publish(const QString &instanceId, const QString &deviceId, const QString &kind, const QByteArray &envelope);
    bool isFrame(const QString &kind) const;

    RedisBroker *broker;
    QElapsedTimer clock;
    QHash<QString, Location> locations;
    QHash<QString, Waiting> waiting; // by device, while its instance is looked up
};

} // namespace mirel::server
