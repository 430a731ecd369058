// The relay between the parties of active sessions, what is sent towards a
// link and what may queue there, and the sessions the hub tracks.
#include "signalinghub.h"

#include "instancerelay.h"
#include "logger.h"

#include "protocol/wiremembers.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("signaling");

QByteArray envelopeText(const QString &type, const QJsonObject &payload)
{
    const QJsonObject envelope{{protocol::member::type, type}, {protocol::member::payload, payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace

void SignalingHub::withdrawRequest(Link *link, const QJsonObject &payload)
{
    const QString type = protocol::wireName(SignalingMessageType::SessionEnded);
    const QString sessionId = payload.value(protocol::member::sessionId).toString();
    bool failed = false;
    const bool plausible = !sessionId.isEmpty() && sessionId.size() <= maxSessionIdLength;
    const auto record = plausible ? store->session(sessionId, &failed) : std::nullopt;
    if (!record || record->state != QLatin1String("pending")) {
        drop(link, type, "no_active_session");
        return;
    }
    // Only the viewer takes its own request back; the host answers by HTTP.
    if (record->viewerDeviceId != link->deviceId) {
        drop(link, type, "not_the_viewer");
        return;
    }
    if (store->withdrawSession(record->id, QDateTime::currentDateTimeUtc()) != IStore::Result::Ok) {
        drop(link, type, "no_longer_pending");
        return;
    }
    log::info(kCategory, QStringLiteral("Session request withdrawn."), {{protocol::member::sessionId, record->id}});
    sendToDevice(record->hostDeviceId, type,
                 {{protocol::member::sessionId, record->id},
                  {protocol::member::viewerDeviceId, record->viewerDeviceId},
                  {protocol::member::hostDeviceId, record->hostDeviceId}});
    ++link->relayed;
}

void SignalingHub::relay(Link *link, const QString &type, const QJsonObject &payload)
{
    const auto found = sessionFor(link, payload.value(protocol::member::sessionId).toString());
    if (!found) {
        drop(link, type, "no_active_session");
        return;
    }
    const ActiveSession &session = *found;
    const bool fromHost = session.hostDeviceId == link->deviceId;
    const bool fromViewer = session.viewerDeviceId == link->deviceId;
    using signalingkinds::Direction;
    const Direction direction = *signalingkinds::relayDirection(type);
    if ((direction == Direction::HostToViewer && !fromHost)
        || (direction == Direction::ViewerToHost && !fromViewer)
        || (direction == Direction::Either && !fromHost && !fromViewer)) {
        drop(link, type, "not_a_party");
        return;
    }
    // Measured as it will be sent: a payload can grow in the rewriting (1e15
    // becomes sixteen digits), and its kind's limit holds for that too.
    const QByteArray text = envelopeText(type, payload);
    if (text.size() > signalingkinds::maxBytes(type)) {
        refuseSize(link, type, text.size());
        return;
    }
    const QString recipientId = fromHost ? session.viewerDeviceId : session.hostDeviceId;
    if (type == protocol::wireName(SignalingMessageType::SessionEnded))
        endTrackedSession(session.id, QStringLiteral("ended_by_party"), QString());
    Link *recipient = deviceLinks.value(recipientId);
    if (!recipient && instances) {
        // The instance holding the recipient applies the same rules as deliver().
        instances->forward(recipientId, type, text);
        ++link->relayed;
        metrics.countRelayed(type, arrival.nsecsElapsed());
        return;
    }
    if (!recipient) {
        drop(link, type, "recipient_offline");
        return;
    }
    switch (deliver(recipient, type, text)) {
    case Delivery::Sent:
        ++link->relayed;
        metrics.countRelayed(type, arrival.nsecsElapsed());
        return;
    case Delivery::FrameDropped:
        drop(link, type, "back_pressure");
        return;
    case Delivery::LinkCut:
        drop(link, type, "recipient_not_reading");
        return;
    case Delivery::LinkClosing:
        drop(link, type, "recipient_offline");
        return;
    }
}

void SignalingHub::drop(Link *link, const QString &type, const char *reason)
{
    metrics.countDropped(type);
    ++link->dropped;
    const QString key = QString::fromLatin1(reason);
    link->droppedByReason.insert(key, link->droppedByReason.value(key).toInteger() + 1);
}

// Every message towards a link passes here. Frames go first when the link is
// behind; control messages are never dropped, so a link that would have to
// lose one is cut instead and the server does not hold its backlog.
SignalingHub::Delivery SignalingHub::deliver(Link *link, const QString &type, const QByteArray &text)
{
    if (link->closing)
        return Delivery::LinkClosing;
    const qint64 queued = link->channel->queuedBytes();
    if (type == protocol::wireName(SignalingMessageType::ScreenFrame) && queued > backPressureBytes) {
        ++counts.framesDropped;
        ++link->framesDroppedTowards;
        return Delivery::FrameDropped;
    }
    if (queued + text.size() > maxQueuedBytes) {
        cutLink(link, queued);
        return Delivery::LinkCut;
    }
    link->channel->sendText(text);
    return Delivery::Sent;
}

SignalingHub::Delivery SignalingHub::sendTo(Link *link, const QString &type, const QJsonObject &payload)
{
    return deliver(link, type, envelopeText(type, payload));
}

void SignalingHub::sendError(Link *link, const QString &message)
{
    sendTo(link, protocol::wireName(SignalingMessageType::Error), {{protocol::member::message, message}});
}

void SignalingHub::cutLink(Link *link, qint64 queued)
{
    link->closing = true;
    ++counts.linksCut;
    log::warning(kCategory, QStringLiteral("Signaling link closed; its peer does not read."),
                 {{protocol::member::deviceId, link->deviceId},
                  {QStringLiteral("queued_bytes"), queued},
                  {QStringLiteral("links_cut"), counts.linksCut}});
    link->channel->abort();
}

bool SignalingHub::sendToDevice(const QString &publicId, const QString &type, const QJsonObject &payload)
{
    if (Link *link = deviceLinks.value(publicId))
        return sendTo(link, type, payload) == Delivery::Sent;
    if (!instances)
        return false;
    instances->forward(publicId, type, envelopeText(type, payload));
    return true;
}

void SignalingHub::trackActiveSession(const SessionRecord &record)
{
    const ActiveSession session{record.id, record.hostDeviceId, record.viewerDeviceId};
    if (instances) {
        // Kept by the instances that hold a party; this one may hold neither.
        shareSession(session);
        adoptSession(session);
        return;
    }
    activeSessions.insert(session.id, session);
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!isOnline(party))
            startGraceTimer(party);
    }
}

void SignalingHub::restoreActiveSessions()
{
    const auto sessions = store->activeSessions();
    if (!sessions)
        return;
    // Every party gets its grace period; with other instances running, one
    // back on another instance by then leaves the session to that instance.
    for (const SessionRecord &record : *sessions) {
        activeSessions.insert(record.id, {record.id, record.hostDeviceId, record.viewerDeviceId});
        startGraceTimer(record.hostDeviceId);
        startGraceTimer(record.viewerDeviceId);
    }
    if (!sessions->isEmpty())
        log::info(kCategory, QStringLiteral("Active sessions restored; waiting for their parties."),
                  {{QStringLiteral("sessions"), int(sessions->size())}});
}

bool SignalingHub::hasActiveSession(const QString &deviceId) const
{
    for (const ActiveSession &session : activeSessions) {
        if (session.hostDeviceId == deviceId || session.viewerDeviceId == deviceId)
            return true;
    }
    return false;
}

void SignalingHub::startGraceTimer(const QString &deviceId)
{
    if (graceTimers.contains(deviceId))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(qMax(1, int(settings.sessionGraceSeconds * 1000.0)));
    connect(timer, &QTimer::timeout, this, [this, deviceId]() { graceExpired(deviceId); });
    graceTimers.insert(deviceId, timer);
    timer->start();
}

void SignalingHub::stopGraceTimer(const QString &deviceId)
{
    if (QTimer *timer = graceTimers.take(deviceId))
        timer->deleteLater();
}

void SignalingHub::graceExpired(const QString &deviceId)
{
    stopGraceTimer(deviceId);
    if (isOnline(deviceId))
        return;
    if (!instances) {
        endSessionsOf(deviceId);
        return;
    }
    // It may have come back on another instance meanwhile.
    instances->locate(deviceId, [this, guard = QPointer<SignalingHub>(this), deviceId](InstanceRelay::Presence where) {
        if (!guard || isOnline(deviceId) || !hasActiveSession(deviceId))
            return;
        switch (where) {
        case InstanceRelay::Presence::Elsewhere:
            forgetSessionsHeldElsewhere(deviceId);
            return;
        case InstanceRelay::Presence::Nowhere:
            endSessionsOf(deviceId);
            return;
        case InstanceRelay::Presence::Unknown:
            // Redis is away: a party is not taken for gone on no evidence.
            startGraceTimer(deviceId);
            return;
        }
    });
}

void SignalingHub::endSessionsOf(const QString &deviceId)
{
    QList<ActiveSession> affected;
    for (const ActiveSession &session : std::as_const(activeSessions)) {
        if (session.hostDeviceId == deviceId || session.viewerDeviceId == deviceId)
            affected.append(session);
    }
    for (const ActiveSession &session : affected) {
        const QString other = session.hostDeviceId == deviceId ? session.viewerDeviceId : session.hostDeviceId;
        endTrackedSession(session.id, QStringLiteral("peer_offline"), other);
    }
}

void SignalingHub::endTrackedSession(const QString &sessionId, const QString &reason,
                                     const QString &notifyDeviceId)
{
    const ActiveSession session = activeSessions.take(sessionId);
    const IStore::Result ended = store->endSession(sessionId, reason, QDateTime::currentDateTimeUtc());
    log::info(kCategory, QStringLiteral("Session ended."),
              {{protocol::member::sessionId, sessionId}, {protocol::member::reason, reason}});
    // With other instances, more than one may end the session; the one the
    // store let end it tells the other party, wherever that is linked.
    if (!notifyDeviceId.isEmpty() && (!instances || ended == IStore::Result::Ok))
        sendToDevice(notifyDeviceId, protocol::wireName(SignalingMessageType::SessionEnded),
                     {{protocol::member::sessionId, sessionId},
                      {protocol::member::viewerDeviceId, session.viewerDeviceId},
                      {protocol::member::hostDeviceId, session.hostDeviceId}});
    // Parties without any other active session need no grace timer any more.
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!hasActiveSession(party))
            stopGraceTimer(party);
    }
}

} // namespace mirel::server
