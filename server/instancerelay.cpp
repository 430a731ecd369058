/*
 * Routes signaling messages for devices held by other server instances over the broker, and turns
 * what arrives on this instance's channel into arrived signals. forward tries the cached location
 * first. On a miss it queues the device's messages in waiting and asks the broker once. located
 * then delivers them here, drops them as lost, or caches the location and publishes them in order.
 * publish keeps a per-device count in unsent of bytes Redis has not taken yet, and the completion
 * callback lowers it. Each broker callback holds a QPointer guard, so it does nothing once the
 * relay is gone.
 */
#include "instancerelay.h"

#include "redisbroker.h"
#include "signalingkinds.h"

#include <QPointer>

namespace mirel::server {

const QString InstanceRelay::sessionNoteKind = QStringLiteral("corvane.session_active");
const QString InstanceRelay::deviceMovedKind = QStringLiteral("corvane.device_moved");

InstanceRelay::InstanceRelay(RedisBroker *broker, QObject *parent) : QObject(parent), broker(broker)
{
    // Expiry times are measured on this monotonic timer, so changes to the wall clock do not
    // affect the cache.
    clock.start();
    connect(broker, &RedisBroker::messageArrived, this, &InstanceRelay::onMessage);
}

bool InstanceRelay::isFrame(const QString &kind)
{
    return kind == protocol::wireName(SignalingMessageType::ScreenFrame);
}

void InstanceRelay::forward(const QString &deviceId, const QString &kind, const QByteArray &envelope, int hops)
{
    const Message message{kind, envelope, hops};
    if (const auto it = waiting.find(deviceId); it != waiting.end()) {
        // While a lookup is in flight, new messages join the queue so their order is kept; frames
        // get the tighter bound.
        const qint64 bound = isFrame(kind) ? maxWaitingFrameBytes : maxWaitingBytes;
        if (it->bytes + envelope.size() > bound) {
            Q_EMIT lost(kind);
            return;
        }
        it->messages.append(message);
        it->bytes += envelope.size();
        return;
    }
    const auto known = locations.constFind(deviceId);
    if (known != locations.constEnd() && known->knownUntilMs > clock.elapsed()) {
        publish(known->instanceId, deviceId, message);
        return;
    }
    // The first message starts both the queue and its byte count, and only this message triggers a
    // lookup.
    waiting.insert(deviceId, {{message}, envelope.size()});
    broker->locateDevice(deviceId, [this, guard = QPointer<InstanceRelay>(this), deviceId](const QString &instanceId) {
        if (guard)
            located(deviceId, instanceId);
    });
}

void InstanceRelay::located(const QString &deviceId, const QString &instanceId)
{
    // take removes the queue, so a message forwarded after this point uses the cache or starts a
    // fresh lookup.
    const Waiting held = waiting.take(deviceId);
    if (instanceId.isEmpty()) {
        for (const Message &message : held.messages)
            Q_EMIT lost(message.kind);
        return;
    }
    // The device linked here while it was looked up: delivered here.
    if (instanceId == broker->instanceId()) {
        for (const Message &message : held.messages)
            Q_EMIT arrived(deviceId, message.kind, message.envelope, message.hops);
        return;
    }
    // The whole cache is dropped instead of evicting single entries, which bounds memory at the
    // cost of new lookups.
    if (locations.size() >= maxKnownLocations)
        locations.clear();
    // Example: a device located at clock 5000 ms is taken from the cache until 6000 ms.
    locations.insert(deviceId, {instanceId, clock.elapsed() + locationLifetimeMs});
    for (const Message &message : held.messages)
        publish(instanceId, deviceId, message);
}

void InstanceRelay::publish(const QString &instanceId, const QString &deviceId, const Message &message)
{
    // Frames give way when Redis does not take them as fast as they come.
    if (isFrame(message.kind) && unsent.value(deviceId) > maxWaitingFrameBytes) {
        Q_EMIT lost(message.kind);
        return;
    }
    QByteArray text;
    text.reserve(deviceId.size() + message.kind.size() + message.envelope.size() + 5);
    text.append(deviceId.toLatin1()).append('\n').append(message.kind.toLatin1()).append('\n');
    // Any hop count above zero is sent as 1.
    text.append(message.hops > 0 ? "1\n" : "0\n").append(message.envelope);
    const qint64 bytes = text.size();
    // Nobody listening on that channel: the instance is gone and its records will follow.
    const bool sent = broker->publish(instanceId, text, [this, guard = QPointer<InstanceRelay>(this), deviceId,
                                                         kind = message.kind, bytes](bool delivered) {
        if (!guard)
            return;
        // Subtracts this message's bytes and removes the entry once nothing is outstanding for the
        // device.
        if (const auto it = unsent.find(deviceId); it != unsent.end() && (*it -= bytes) <= 0)
            unsent.erase(it);
        if (delivered)
            return;
        // A failed delivery drops the cached location, so the next message looks the device up
        // again.
        locations.remove(deviceId);
        Q_EMIT lost(kind);
    });
    // Only a message the broker accepted is counted as unsent.
    if (sent)
        unsent[deviceId] += bytes;
    else
        Q_EMIT lost(message.kind);
}

void InstanceRelay::tellMoved(const QString &instanceId, const QString &deviceId)
{
    publish(instanceId, deviceId, {deviceMovedKind, QByteArray(), 0});
}

void InstanceRelay::locate(const QString &deviceId, std::function<void(Presence)> answer)
{
    // Bypasses the location cache and asks the broker every time.
    broker->locateDevice(deviceId, [broker = QPointer<RedisBroker>(broker), answer = std::move(answer)](
                                       const QString &instanceId) {
        // An empty answer from a broker that lost Redis says nothing about the device.
        if (!broker || (instanceId.isEmpty() && !broker->isReachable()))
            answer(Presence::Unknown);
        else if (instanceId.isEmpty() || instanceId == broker->instanceId())
            answer(Presence::Nowhere);
        else
            answer(Presence::Elsewhere);
    });
}

void InstanceRelay::forgetLocation(const QString &deviceId)
{
    locations.remove(deviceId);
}

// Only what an instance of this server writes is taken: a device id, a kind
// a device may send or one of the notes, a hop count and an envelope no
// larger than its kind allows.
void InstanceRelay::onMessage(const QByteArray &message)
{
    const qsizetype idEnd = message.indexOf('\n');
    const qsizetype kindEnd = idEnd < 0 ? -1 : message.indexOf('\n', idEnd + 1);
    // Requires two newlines, then exactly one hop character and a newline; for "d\nk\n0\nX", idEnd
    // is 1, kindEnd 3, the hop byte sits at 4 and the envelope "X" starts at 6.
    if (kindEnd < 0 || message.size() < kindEnd + 3 || message.at(kindEnd + 2) != '\n')
        return;
    const QString deviceId = QString::fromLatin1(message.left(idEnd));
    const QString kind = QString::fromLatin1(message.mid(idEnd + 1, kindEnd - idEnd - 1));
    const char hops = message.at(kindEnd + 1);
    const QByteArray envelope = message.mid(kindEnd + 3);
    const bool knownKind = kind == sessionNoteKind || kind == deviceMovedKind || signalingkinds::all().contains(kind);
    // A message that fails any check is dropped without emitting a signal.
    if (!RedisBroker::isUsableId(deviceId) || !knownKind || (hops != '0' && hops != '1')
        || envelope.size() > signalingkinds::maxBytes(kind))
        return;
    Q_EMIT arrived(deviceId, kind, envelope, hops == '1' ? 1 : 0);
}

} // namespace mirel::server
