#include "signalinghub.h"

#include "credentials.h"
#include "deviceid.h"
#include "formquery.h"
#include "logger.h"
#include "registrationproof.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("signaling");

// The seventeen kinds of the envelope.
const QStringList &knownKinds()
{
    static const QStringList kinds = {
        QStringLiteral("register_device"), QStringLiteral("heartbeat"),
        QStringLiteral("generate_one_time_code"), QStringLiteral("connect_request"),
        QStringLiteral("incoming_request"), QStringLiteral("accept_request"),
        QStringLiteral("reject_request"), QStringLiteral("permission_update"),
        QStringLiteral("webrtc_offer"), QStringLiteral("webrtc_answer"),
        QStringLiteral("ice_candidate"), QStringLiteral("session_started"),
        QStringLiteral("session_ended"), QStringLiteral("screen_frame"),
        QStringLiteral("input_event"), QStringLiteral("quality_mode_update"),
        QStringLiteral("error"),
    };
    return kinds;
}

enum class Direction { HostToViewer, ViewerToHost, Either };

// The kinds that are relayed, and which way.
std::optional<Direction> relayDirection(const QString &type)
{
    if (type == QLatin1String("screen_frame"))
        return Direction::HostToViewer;
    if (type == QLatin1String("input_event") || type == QLatin1String("quality_mode_update"))
        return Direction::ViewerToHost;
    if (type == QLatin1String("permission_update") || type == QLatin1String("session_ended"))
        return Direction::Either;
    return std::nullopt;
}

QString bearerToken(const QNetworkRequest &request)
{
    const QByteArray header = request.rawHeader("Authorization").trimmed();
    static const QByteArray prefix = "bearer ";
    if (header.size() <= prefix.size() || !header.left(prefix.size()).toLower().startsWith(prefix))
        return {};
    return QString::fromLatin1(header.mid(prefix.size()).trimmed());
}

} // namespace

struct SignalingHub::Link {
    QWebSocket *socket = nullptr;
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
};

SignalingHub::SignalingHub(IStore *store, const ServerSettings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings), m_sweepTimer(new QTimer(this))
{
    m_sweepTimer->setInterval(keepAliveIntervalMs);
    connect(m_sweepTimer, &QTimer::timeout, this, &SignalingHub::sweep);
    m_sweepTimer->start();
}

SignalingHub::~SignalingHub()
{
    // Sockets are children of the hub and die with it; cut their signals
    // first so that no handler runs on a hub being destroyed.
    for (Link *link : std::as_const(m_links)) {
        link->socket->disconnect(this);
        link->socket->abort();
        delete link;
    }
    m_links.clear();
    m_deviceLinks.clear();
}

int SignalingHub::linkCount() const
{
    return int(m_links.size());
}

void SignalingHub::acceptConnection(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    // Room above the limit so that this code, not Qt, sees an oversized
    // message and closes with "policy violation".
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes + 1024 * 1024));
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes + 1024 * 1024));

    auto *link = new Link;
    link->socket = socket;
    link->openedAt = link->lastActivity = QDateTime::currentDateTimeUtc();
    m_links.insert(socket, link);

    connect(socket, &QWebSocket::textFrameReceived, this,
            [this, link](const QString &frame, bool last) { onTextFrame(link, frame, last); });
    connect(socket, &QWebSocket::binaryFrameReceived, this,
            [this, link](const QByteArray &frame, bool last) { onBinaryFrame(link, frame, last); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, link](const QString &text) { onTextMessage(link, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, link](const QByteArray &) {
        if (!link->closing)
            drop(link, "binary");
    });
    connect(socket, &QWebSocket::pong, this,
            [link](quint64, const QByteArray &) { link->lastActivity = QDateTime::currentDateTimeUtc(); });
    connect(socket, &QWebSocket::disconnected, this, [this, link]() { onDisconnected(link); });

    const QUrlQuery query(socket->requestUrl());
    link->deviceId = publicIdFromNormalized(normalizeDeviceId(formQueryItemValue(query, QStringLiteral("device_id"))));
    const QString token = bearerToken(socket->request());
    if (!token.isEmpty()) {
        bool failed = false;
        if (const auto account = m_store->accountForToken(tokenDigest(token), QDateTime::currentDateTimeUtc(), &failed)) {
            link->accountId = QString::number(account->id);
            link->accountEmail = account->email;
        }
    }
    log::info(kCategory, QStringLiteral("Signaling link opened."),
              {{QStringLiteral("device_id"), link->deviceId},
               {QStringLiteral("peer"), socket->peerAddress().toString()},
               {QStringLiteral("account"), !link->accountId.isEmpty()}});
    if (link->deviceId.isEmpty()) {
        link->closing = true;
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("The query item device_id is missing or malformed."));
        return;
    }
    if (m_settings.deviceAuthRequired) {
        link->nonce = RegistrationProof::newNonce();
        sendTo(link, QStringLiteral("auth_challenge"), {{QStringLiteral("nonce"), link->nonce}});
    }
}

void SignalingHub::onTextFrame(Link *link, const QString &frame, bool isLastFrame)
{
    countFrameBytes(link, QStringView(frame).toUtf8().size(), isLastFrame);
}

void SignalingHub::onBinaryFrame(Link *link, const QByteArray &frame, bool isLastFrame)
{
    countFrameBytes(link, frame.size(), isLastFrame);
}

void SignalingHub::countFrameBytes(Link *link, qint64 bytes, bool isLastFrame)
{
    if (link->closing)
        return;
    link->messageBytes += bytes;
    const qint64 limit = link->verified ? maxMessageBytes : maxUnprovenMessageBytes;
    if (link->messageBytes > limit) {
        link->closing = true;
        log::warning(kCategory, QStringLiteral("Signaling message too large; closing link."),
                     {{QStringLiteral("device_id"), link->deviceId},
                      {QStringLiteral("bytes"), link->messageBytes},
                      {QStringLiteral("proven"), link->verified}});
        link->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                            link->verified ? QStringLiteral("Message exceeds 16 MiB.")
                                           : QStringLiteral("Message exceeds 64 KiB before the device is proven."));
        return;
    }
    if (isLastFrame)
        link->messageBytes = 0;
}

void SignalingHub::onTextMessage(Link *link, const QString &text)
{
    if (link->closing)
        return;
    link->lastActivity = QDateTime::currentDateTimeUtc();
    ++link->received;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject envelope = document.object();
    const QJsonValue typeValue = envelope.value(QStringLiteral("type"));
    if (!document.isObject() || !typeValue.isString() || !knownKinds().contains(typeValue.toString())) {
        drop(link, "invalid");
        return;
    }
    const QString type = typeValue.toString();
    const QJsonObject payload = envelope.value(QStringLiteral("payload")).toObject();
    if (type == QLatin1String("register_device")) {
        handleRegisterDevice(link, payload);
        return;
    }
    if (!link->verified) {
        drop(link, "unverified");
        return;
    }
    if (type == QLatin1String("heartbeat")) {
        m_store->touchDevice(link->deviceId, QDateTime::currentDateTimeUtc());
        return;
    }
    if (type == QLatin1String("session_ended")
        && !m_activeSessions.contains(payload.value(QStringLiteral("session_id")).toString())) {
        withdrawRequest(link, payload);
        return;
    }
    if (relayDirection(type)) {
        relay(link, type, payload);
        return;
    }
    drop(link, "not_relayed");
}

void SignalingHub::handleRegisterDevice(Link *link, const QJsonObject &payload)
{
    const bool required = m_settings.deviceAuthRequired;
    // Clients still send an unsigned register_device before they have seen
    // the challenge; it proves nothing and is passed over without an answer.
    if (required && !RegistrationProof::isSigned(payload)) {
        drop(link, "unsigned_register");
        return;
    }
    auto proof = required ? RegistrationProof::check(m_store, link->deviceId, link->nonce, payload)
                          : RegistrationProof::checkKeyOnly(m_store, link->deviceId, payload);
    if (proof.result == RegistrationProof::Result::ProvenNewDevice) {
        // First sight of this device, before its HTTP registration: the
        // proven key is pinned now, exactly as registration would.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (m_store->registerDevice({link->deviceId, proof.publicKey, QString(), QString(), now, now})
            != IStore::Result::Ok)
            proof = {RegistrationProof::Result::Refused, {},
                     QStringLiteral("register_device must carry this device's registered public key.")};
    }
    switch (proof.result) {
    case RegistrationProof::Result::StoreFailed:
        sendError(link, proof.problem);
        return;
    case RegistrationProof::Result::Refused:
        refuseLink(link, proof.problem);
        return;
    default:
        break;
    }
    m_store->touchDevice(link->deviceId, QDateTime::currentDateTimeUtc());
    if (!link->verified)
        attachVerifiedLink(link);
}

void SignalingHub::refuseLink(Link *link, const QString &problem)
{
    const bool required = m_settings.deviceAuthRequired;
    log::warning(kCategory, QStringLiteral("Signaling registration refused."),
                 {{QStringLiteral("device_id"), link->deviceId},
                  {QStringLiteral("reason"), problem},
                  {QStringLiteral("closing"), required}});
    sendError(link, problem);
    // A signed claim that fails is an attack or a broken client; the
    // earlier protocol only answered with the error.
    if (!required)
        return;
    link->closing = true;
    link->socket->close(QWebSocketProtocol::CloseCodePolicyViolated, problem.left(120));
}

void SignalingHub::withdrawRequest(Link *link, const QJsonObject &payload)
{
    const QString sessionId = payload.value(QStringLiteral("session_id")).toString();
    bool failed = false;
    const bool plausible = !sessionId.isEmpty() && sessionId.size() <= maxSessionIdLength;
    const auto record = plausible ? m_store->session(sessionId, &failed) : std::nullopt;
    if (!record || record->state != QLatin1String("pending")) {
        drop(link, "no_active_session");
        return;
    }
    // Only the viewer takes its own request back; the host answers by HTTP.
    if (record->viewerDeviceId != link->deviceId) {
        drop(link, "not_the_viewer");
        return;
    }
    if (m_store->withdrawSession(record->id, QDateTime::currentDateTimeUtc()) != IStore::Result::Ok) {
        drop(link, "no_longer_pending");
        return;
    }
    log::info(kCategory, QStringLiteral("Session request withdrawn."), {{QStringLiteral("session_id"), record->id}});
    sendToDevice(record->hostDeviceId, QStringLiteral("session_ended"),
                 {{QStringLiteral("session_id"), record->id},
                  {QStringLiteral("viewer_device_id"), record->viewerDeviceId},
                  {QStringLiteral("host_device_id"), record->hostDeviceId}});
    ++link->relayed;
}

void SignalingHub::attachVerifiedLink(Link *link)
{
    link->verified = true;
    if (Link *previous = m_deviceLinks.value(link->deviceId); previous && previous != link) {
        previous->verified = false;
        previous->closing = true;
        log::info(kCategory, QStringLiteral("Signaling link replaced by a newer one."),
                  {{QStringLiteral("device_id"), link->deviceId}});
        previous->socket->close(QWebSocketProtocol::CloseCodeNormal,
                                QStringLiteral("Replaced by a newer link for this device."));
    }
    m_deviceLinks.insert(link->deviceId, link);
    stopGraceTimer(link->deviceId);
    log::info(kCategory, QStringLiteral("Device online."),
              {{QStringLiteral("device_id"), link->deviceId},
               {QStringLiteral("account"), !link->accountId.isEmpty()}});
}

void SignalingHub::relay(Link *link, const QString &type, const QJsonObject &payload)
{
    const auto it = m_activeSessions.constFind(payload.value(QStringLiteral("session_id")).toString());
    if (it == m_activeSessions.constEnd()) {
        drop(link, "no_active_session");
        return;
    }
    const bool fromHost = it->hostDeviceId == link->deviceId;
    const bool fromViewer = it->viewerDeviceId == link->deviceId;
    const Direction direction = *relayDirection(type);
    if ((direction == Direction::HostToViewer && !fromHost)
        || (direction == Direction::ViewerToHost && !fromViewer)
        || (direction == Direction::Either && !fromHost && !fromViewer)) {
        drop(link, "not_a_party");
        return;
    }
    const QString recipientId = fromHost ? it->viewerDeviceId : it->hostDeviceId;
    const QString sessionId = it->id;
    Link *recipient = m_deviceLinks.value(recipientId);
    if (type == QLatin1String("session_ended"))
        endTrackedSession(sessionId, QStringLiteral("ended_by_party"), QString());
    if (!recipient || recipient->closing) {
        drop(link, "recipient_offline");
        return;
    }
    const qint64 queued = recipient->socket->bytesToWrite();
    if (type == QLatin1String("screen_frame") && queued > backPressureBytes) {
        drop(link, "back_pressure");
        return;
    }
    if (queued > maxQueuedBytes) {
        // A peer that does not read cannot make the server hold its backlog.
        drop(link, "recipient_not_reading");
        recipient->closing = true;
        log::warning(kCategory, QStringLiteral("Signaling link closed; its peer does not read."),
                     {{QStringLiteral("device_id"), recipient->deviceId}, {QStringLiteral("queued_bytes"), queued}});
        recipient->socket->abort();
        return;
    }
    sendTo(recipient, type, payload);
    ++link->relayed;
}

void SignalingHub::drop(Link *link, const char *reason)
{
    ++link->dropped;
    const QString key = QString::fromLatin1(reason);
    link->droppedByReason.insert(key, link->droppedByReason.value(key).toInteger() + 1);
}

void SignalingHub::sendTo(Link *link, const QString &type, const QJsonObject &payload)
{
    const QJsonObject envelope{{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
    link->socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void SignalingHub::sendError(Link *link, const QString &message)
{
    sendTo(link, QStringLiteral("error"), {{QStringLiteral("message"), message}});
}

void SignalingHub::onDisconnected(Link *link)
{
    m_links.remove(link->socket);
    const bool wasCurrent = m_deviceLinks.value(link->deviceId) == link;
    if (wasCurrent) {
        m_deviceLinks.remove(link->deviceId);
        if (hasActiveSession(link->deviceId))
            startGraceTimer(link->deviceId);
    }
    log::info(kCategory, QStringLiteral("Signaling link closed."),
              {{QStringLiteral("device_id"), link->deviceId},
               {QStringLiteral("close_code"), int(link->socket->closeCode())},
               {QStringLiteral("messages_received"), link->received},
               {QStringLiteral("messages_relayed"), link->relayed},
               {QStringLiteral("messages_dropped"), link->dropped},
               {QStringLiteral("dropped_by_reason"), link->droppedByReason},
               {QStringLiteral("was_online"), wasCurrent}});
    // A close from inside a frame handler disconnects at once, while the socket
    // still emits the rest of that message: nothing may reach the freed link.
    link->socket->disconnect(this);
    link->socket->deleteLater();
    delete link;
}

bool SignalingHub::isOnline(const QString &publicId) const
{
    const Link *link = m_deviceLinks.value(publicId);
    return link && !link->closing;
}

std::pair<QString, QString> SignalingHub::linkAccount(const QString &publicId) const
{
    const Link *link = m_deviceLinks.value(publicId);
    if (!link)
        return {};
    return {link->accountId, link->accountEmail};
}

bool SignalingHub::sendToDevice(const QString &publicId, const QString &type, const QJsonObject &payload)
{
    Link *link = m_deviceLinks.value(publicId);
    if (!link || link->closing)
        return false;
    sendTo(link, type, payload);
    return true;
}

void SignalingHub::trackActiveSession(const SessionRecord &record)
{
    m_activeSessions.insert(record.id, {record.id, record.hostDeviceId, record.viewerDeviceId});
    for (const QString &party : {record.hostDeviceId, record.viewerDeviceId}) {
        if (!isOnline(party))
            startGraceTimer(party);
    }
}

void SignalingHub::restoreActiveSessions()
{
    const auto sessions = m_store->activeSessions();
    if (!sessions)
        return;
    for (const SessionRecord &record : *sessions)
        trackActiveSession(record);
    if (!sessions->isEmpty())
        log::info(kCategory, QStringLiteral("Active sessions restored; waiting for their parties."),
                  {{QStringLiteral("sessions"), int(sessions->size())}});
}

bool SignalingHub::hasActiveSession(const QString &deviceId) const
{
    for (const ActiveSession &session : m_activeSessions) {
        if (session.hostDeviceId == deviceId || session.viewerDeviceId == deviceId)
            return true;
    }
    return false;
}

void SignalingHub::startGraceTimer(const QString &deviceId)
{
    if (m_graceTimers.contains(deviceId))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(qMax(1, int(m_settings.sessionGraceSeconds * 1000.0)));
    connect(timer, &QTimer::timeout, this, [this, deviceId]() { graceExpired(deviceId); });
    m_graceTimers.insert(deviceId, timer);
    timer->start();
}

void SignalingHub::stopGraceTimer(const QString &deviceId)
{
    if (QTimer *timer = m_graceTimers.take(deviceId))
        timer->deleteLater();
}

void SignalingHub::graceExpired(const QString &deviceId)
{
    stopGraceTimer(deviceId);
    if (isOnline(deviceId))
        return;
    QList<ActiveSession> affected;
    for (const ActiveSession &session : std::as_const(m_activeSessions)) {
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
    const ActiveSession session = m_activeSessions.take(sessionId);
    m_store->endSession(sessionId, reason, QDateTime::currentDateTimeUtc());
    log::info(kCategory, QStringLiteral("Session ended."),
              {{QStringLiteral("session_id"), sessionId}, {QStringLiteral("reason"), reason}});
    if (!notifyDeviceId.isEmpty())
        sendToDevice(notifyDeviceId, QStringLiteral("session_ended"),
                     {{QStringLiteral("session_id"), sessionId},
                      {QStringLiteral("viewer_device_id"), session.viewerDeviceId},
                      {QStringLiteral("host_device_id"), session.hostDeviceId}});
    // Parties without any other active session need no grace timer any more.
    for (const QString &party : {session.hostDeviceId, session.viewerDeviceId}) {
        if (!hasActiveSession(party))
            stopGraceTimer(party);
    }
}

void SignalingHub::sweep()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A copy: a close can disconnect at once, which removes the link from m_links.
    const auto links = m_links.values();
    for (Link *link : links) {
        if (link->closing)
            continue;
        if (!link->verified && link->openedAt.msecsTo(now) > verifyTimeoutMs) {
            link->closing = true;
            link->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                QStringLiteral("No valid register_device received."));
        } else if (link->lastActivity.msecsTo(now) > idleTimeoutMs) {
            link->closing = true;
            link->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Link idle."));
        } else {
            link->socket->ping();
        }
    }
}

void SignalingHub::closeAll()
{
    const auto links = m_links.values();
    for (Link *link : links) {
        link->closing = true;
        link->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Server shutting down."));
    }
}

} // namespace mirel::server
