#include "instancerelay.h"

#include "redisbroker.h"
#include "signalingkinds.h"

#include <QPointer>

namespace mirel::server {

const QString InstanceRelay::sessionNoteKind = QStringLiteral("corvane.session_active");

InstanceRelay::InstanceRelay(RedisBroker *broker, QObject *parent) : QObject(parent), broker(broker)
{
    clock.start();
    connect(broker, &RedisBroker::messageArrived, this, &InstanceRelay::onMessage);
}

bool InstanceRelay::isFrame(const QString &kind) const
{
    return kind == protocol::wireName(SignalingMessageType::ScreenFrame);
}

void InstanceRelay::forward(const QString &deviceId, const QString &kind, const QByteArray &envelope)
{
    if (const auto it = waiting.find(deviceId); it != waiting.end()) {
        const qint64 bound = isFrame(kind) ? maxWaitingFrameBytes : maxWaitingBytes;
        if (it->bytes + envelope.size() > bound) {
            Q_EMIT lost(kind);
            return;
        }
        it->messages.append({kind, envelope});
        it->bytes += envelope.size();
        return;
    }
    const auto known = locations.constFind(deviceId);
    if (known != locations.constEnd() && known->knownUntilMs > clock.elapsed()) {
        publish(known->instanceId, deviceId, kind, envelope);
        return;
    }
    waiting.insert(deviceId, {{{kind, envelope}}, envelope.size()});
    broker->locateDevice(deviceId, [this, guard = QPointer<InstanceRelay>(this), deviceId](const QString &instanceId) {
        if (guard)
            located(deviceId, instanceId);
    });
}

void InstanceRelay::located(const QString &deviceId, const QString &instanceId)
{
    const Waiting held = waiting.take(deviceId);
    // Held by nobody, or by this instance after all (its link closed meanwhile).
    const bool elsewhere = !instanceId.isEmpty() && instanceId != broker->instanceId();
    if (elsewhere) {
        if (locations.size() >= maxKnownLocations)
            locations.clear();
        locations.insert(deviceId, {instanceId, clock.elapsed() + locationLifetimeMs});
    }
    for (const auto &[kind, envelope] : held.messages) {
        if (elsewhere)
            publish(instanceId, deviceId, kind, envelope);
        else
            Q_EMIT lost(kind);
    }
}

void InstanceRelay::publish(const QString &instanceId, const QString &deviceId, const QString &kind,
                            const QByteArray &envelope)
{
    QByteArray message;
    message.reserve(deviceId.size() + kind.size() + envelope.size() + 2);
    message.append(deviceId.toLatin1()).append('\n').append(kind.toLatin1()).append('\n').append(envelope);
    // Nobody listening on that channel: the instance is gone and its records will follow.
    const bool sent = broker->publish(instanceId, message, [this, guard = QPointer<InstanceRelay>(this), deviceId,
                                                            kind](bool delivered) {
        if (!guard || delivered)
            return;
        locations.remove(deviceId);
        Q_EMIT lost(kind);
    });
    if (!sent)
        Q_EMIT lost(kind);
}

void InstanceRelay::locate(const QString &deviceId, std::function<void(bool)> answer)
{
    broker->locateDevice(deviceId, [answer = std::move(answer), ownId = broker->instanceId()](const QString &instanceId) {
        answer(!instanceId.isEmpty() && instanceId != ownId);
    });
}

void InstanceRelay::forgetLocation(const QString &deviceId)
{
    locations.remove(deviceId);
}

// Only what an instance of this server writes is taken: a device id, a kind
// a device may send or the session note, and an envelope no larger than its
// kind allows.
void InstanceRelay::onMessage(const QByteArray &message)
{
    const qsizetype idEnd = message.indexOf('\n');
    const qsizetype kindEnd = idEnd < 0 ? -1 : message.indexOf('\n', idEnd + 1);
    if (kindEnd < 0)
        return;
    const QString deviceId = QString::fromLatin1(message.left(idEnd));
    const QString kind = QString::fromLatin1(message.mid(idEnd + 1, kindEnd - idEnd - 1));
    const QByteArray envelope = message.mid(kindEnd + 1);
    const bool knownKind = kind == sessionNoteKind || signalingkinds::all().contains(kind);
    if (!RedisBroker::isUsableId(deviceId) || !knownKind || envelope.size() > signalingkinds::maxBytes(kind))
        return;
    Q_EMIT arrived(deviceId, kind, envelope);
}

} // namespace mirel::server
