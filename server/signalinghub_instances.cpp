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
    instances->locate(publicId, std::move(answer));
}

bool SignalingHub::holdsParty(const ActiveSession &session) const
{
    return deviceLinks.contains(session.hostDeviceId) || deviceLinks.contains(session.viewerDeviceId);
}

const SignalingHub::ActiveSession *SignalingHub::sessionFor(const QString &sessionId)
{
    if (const auto it = activeSessions.constFind(sessionId); it != activeSessions.constEnd())
        return &*it;
    if (!broker || sessionId.isEmpty() || sessionId.size() > maxSessionIdLength)
        return nullptr;
    bool failed = false;
    const auto record = store->session(sessionId, &failed);
    if (!record || record->state != QLatin1String("active"))
        return nullptr;
    const ActiveSession session{record->id, record->hostDeviceId, record->viewerDeviceId};
    // Kept only by an instance that holds a party: the link asking may be neither.
    if (!holdsParty(session))
        return nullptr;
    return &*activeSessions.insert(session.id, session);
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

void SignalingHub::adoptSession(const QByteArray &note)
{
    const QJsonObject fields = QJsonDocument::fromJson(note).object();
    const ActiveSession session{fields.value(protocol::member::sessionId).toString(),
                                fields.value(protocol::member::hostDeviceId).toString(),
                                fields.value(protocol::member::viewerDeviceId).toString()};
    if (session.id.isEmpty() || session.id.size() > maxSessionIdLength || !holdsParty(session))
        return;
    activeSessions.insert(session.id, session);
}

// A message another instance relayed to a device here: the same rules as
// for one from a link here.
void SignalingHub::onForwarded(const QString &deviceId, const QString &type, const QByteArray &text)
{
    if (type == InstanceRelay::sessionNoteKind) {
        adoptSession(text);
        return;
    }
    if (type == protocol::wireName(SignalingMessageType::SessionEnded)) {
        const QJsonObject envelope = QJsonDocument::fromJson(text).object();
        forgetSession(envelope.value(protocol::member::payload).toObject().value(protocol::member::sessionId).toString());
    }
    Link *link = deviceLinks.value(deviceId);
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

// A party that no instance holds gets its grace period, as a link closing here would start it.
void SignalingHub::checkPresence(const QString &party)
{
    instances->locate(party, [this, guard = QPointer<SignalingHub>(this), party](bool held) {
        if (!guard || isOnline(party) || !hasActiveSession(party))
            return;
        if (held)
            stopGraceTimer(party);
        else
            startGraceTimer(party);
    });
}

// The party is online on another instance: the sessions no party of which
// is here are that instance's to keep.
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
