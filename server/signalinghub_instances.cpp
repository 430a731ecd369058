// The hub among several instances: the two parties of a session may hold
// their links on different instances, and each instance keeps the sessions
// of the parties it holds.
#include "signalinghub.h"

#include "instancerelay.h"
#include "logger.h"
#include "redisbroker.h"

#include "protocol/wiremembers.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("signaling");

} // namespace

void SignalingHub::useBroker(RedisBroker *redisBroker)
{
    broker = redisBroker;
    instances = new InstanceRelay(broker, this);
    connect(instances, &InstanceRelay::arrived, this, &SignalingHub::onForwarded);
    connect(instances, &InstanceRelay::lost, this, [this](const QString &type) { metrics.countDropped(type); });
    // A party whose instance died has no link to close: its record expiring
    // is the only sign, so the sessions' absent parties are looked up in turn.
    presenceWatch = new QTimer(this);
    presenceWatch->setInterval(qMax(500, int(settings.brokerClaimSeconds * 1000.0 / 3.0)));
    connect(presenceWatch, &QTimer::timeout, this, &SignalingHub::watchAbsentParties);
    presenceWatch->start();
}

void SignalingHub::locate(const QString &publicId, std::function<void(bool online)> answer)
{
    if (isOnline(publicId) || !instances) {
        answer(isOnline(publicId));
        return;
    }
    instances->locate(publicId, [answer = std::move(answer)](InstanceRelay::Presence where) {
        answer(where == InstanceRelay::Presence::Elsewhere);
    });
}

// The newest link wins across instances as on one: the instance that held
// the device before closes its link there.
void SignalingHub::claimDevice(const QString &deviceId)
{
    instances->forgetLocation(deviceId);
    broker->claimDevice(deviceId, [this, guard = QPointer<SignalingHub>(this), deviceId](const QString &previous) {
        if (guard && !previous.isEmpty() && previous != broker->instanceId())
            instances->tellMoved(previous, deviceId);
    });
    adoptSessionsOf(deviceId);
}

void SignalingHub::onDeviceMoved(const QString &deviceId)
{
    Link *link = deviceLinks.value(deviceId);
    if (!link)
        return;
    log::info(kCategory, QStringLiteral("Signaling link replaced by a newer one."),
              {{protocol::member::deviceId, deviceId}, {QStringLiteral("elsewhere"), true}});
    closeLink(link, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Replaced by a newer link for this device."));
}

bool SignalingHub::holdsParty(const ActiveSession &session) const
{
    return deviceLinks.contains(session.hostDeviceId) || deviceLinks.contains(session.viewerDeviceId);
}

bool SignalingHub::mayLookUpStore(Link *link)
{
    if (!link->lookupWindow.isValid() || link->lookupWindow.elapsed() >= 1000) {
        link->lookupWindow.start();
        link->lookupsInWindow = 0;
    }
    return ++link->lookupsInWindow <= maxStoreLookupsPerSecond;
}

std::optional<SignalingHub::ActiveSession> SignalingHub::sessionFor(Link *link, const QString &sessionId)
{
    if (const auto it = activeSessions.constFind(sessionId); it != activeSessions.constEnd())
        return *it;
    // The note of another instance may still be on its way.
    if (!broker || sessionId.isEmpty() || sessionId.size() > maxSessionIdLength || !mayLookUpStore(link))
        return std::nullopt;
    bool failed = false;
    const auto record = store->session(sessionId, &failed);
    if (!record || record->state != QLatin1String("active"))
        return std::nullopt;
    const ActiveSession session{record->id, record->hostDeviceId, record->viewerDeviceId};
    adoptSession(session);
    return activeSessions.contains(session.id) ? std::optional(session) : std::nullopt;
}

// The instances holding the parties learn of the session at once, so that
// they watch over the other party before either has said anything.
void SignalingHub::shareSession(const ActiveSession &session)
{
    const QByteArray note = QJsonDocument(QJsonObject{{protocol::member::sessionId, session.id},
                                                      {protocol::member::hostDeviceId, session.hostDeviceId},
                                                      {protocol::member::viewerDeviceId, session.viewerDeviceId}})
                                .toJson(QJsonDocument::Compact);
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!deviceLinks.contains(party))
            instances->forward(party, InstanceRelay::sessionNoteKind, note);
    }
}

// Kept only by an instance that holds a party, which watches over the other.
void SignalingHub::adoptSession(const ActiveSession &session)
{
    if (session.id.isEmpty() || session.id.size() > maxSessionIdLength || !holdsParty(session)
        || activeSessions.contains(session.id))
        return;
    activeSessions.insert(session.id, session);
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!isOnline(party))
            checkPresence(party);
    }
}

// A device linking here may be a party of sessions that began, or went on,
// while it was linked elsewhere.
void SignalingHub::adoptSessionsOf(const QString &deviceId)
{
    const auto sessions = store->activeSessionsOf(deviceId, maxAdoptedSessions);
    if (!sessions)
        return;
    for (const SessionRecord &record : *sessions)
        adoptSession({record.id, record.hostDeviceId, record.viewerDeviceId});
}

void SignalingHub::onSessionNote(const QByteArray &note)
{
    const QJsonObject fields = QJsonDocument::fromJson(note).object();
    adoptSession({fields.value(protocol::member::sessionId).toString(),
                  fields.value(protocol::member::hostDeviceId).toString(),
                  fields.value(protocol::member::viewerDeviceId).toString()});
}

// A message another instance relayed to a device here: the same rules as
// for one from a link here. One that finds the device gone is passed on once
// to where it is now.
void SignalingHub::onForwarded(const QString &deviceId, const QString &type, const QByteArray &text, int hops)
{
    if (type == InstanceRelay::sessionNoteKind) {
        onSessionNote(text);
        return;
    }
    if (type == InstanceRelay::deviceMovedKind) {
        onDeviceMoved(deviceId);
        return;
    }
    if (type == protocol::wireName(SignalingMessageType::SessionEnded)) {
        const QJsonObject envelope = QJsonDocument::fromJson(text).object();
        forgetSession(envelope.value(protocol::member::payload).toObject().value(protocol::member::sessionId).toString());
    }
    Link *link = deviceLinks.value(deviceId);
    if (!link && hops == 0) {
        instances->forward(deviceId, type, text, 1);
        return;
    }
    if (!link || deliver(link, type, text) != Delivery::Sent)
        metrics.countDropped(type);
}

// Ended by its other party's instance, which wrote the end to the store.
void SignalingHub::forgetSession(const QString &sessionId)
{
    const auto it = activeSessions.constFind(sessionId);
    if (it == activeSessions.constEnd())
        return;
    const ActiveSession session = *it;
    activeSessions.erase(it);
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!hasActiveSession(party))
            stopGraceTimer(party);
    }
}

void SignalingHub::watchAbsentParties()
{
    QSet<QString> elsewhere;
    for (const ActiveSession &session : std::as_const(activeSessions)) {
        for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
            if (!deviceLinks.contains(party))
                elsewhere.insert(party);
        }
    }
    for (const QString &party : std::as_const(elsewhere))
        checkPresence(party);
}

// A party that no instance holds gets its grace period, as a link closing
// here would start it; one held elsewhere leaves the sessions no party of
// which is here to that instance.
void SignalingHub::checkPresence(const QString &party)
{
    instances->locate(party, [this, guard = QPointer<SignalingHub>(this), party](InstanceRelay::Presence where) {
        if (!guard || isOnline(party) || !hasActiveSession(party))
            return;
        if (where == InstanceRelay::Presence::Elsewhere) {
            stopGraceTimer(party);
            forgetSessionsHeldElsewhere(party);
        } else if (where == InstanceRelay::Presence::Nowhere) {
            startGraceTimer(party);
        }
    });
}

void SignalingHub::forgetSessionsHeldElsewhere(const QString &deviceId)
{
    QStringList gone;
    for (const ActiveSession &session : std::as_const(activeSessions)) {
        if ((session.hostDeviceId == deviceId || session.viewerDeviceId == deviceId) && !holdsParty(session))
            gone.append(session.id);
    }
    for (const QString &sessionId : gone)
        forgetSession(sessionId);
}

} // namespace mirel::server
