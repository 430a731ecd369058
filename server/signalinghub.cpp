#include "signalinghub.h"

#include "credentials.h"
#include "deviceid.h"
#include "formquery.h"
#include "googleidtokenverifier.h"
#include "instancerelay.h"
#include "logger.h"
#include "redisbroker.h"
#include "registrationproof.h"
#include "websocketchannel.h"

#include "protocol/wiremembers.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("signaling");

// The frame's size on the wire, without making the copy.
qint64 utf8Length(QStringView text)
{
    qint64 bytes = text.size();
    for (const QChar c : text) {
        // One byte more from U+0080, two from U+0800; a surrogate pair is
        // four bytes, two for each half.
        const char16_t unit = c.unicode();
        bytes += int(unit >= 0x80) + int(unit >= 0x800 && !c.isSurrogate());
    }
    return bytes;
}

QString bearerToken(const SignalingChannel &channel)
{
    const QByteArray header = channel.requestHeader("Authorization").trimmed();
    static const QByteArray prefix = "bearer ";
    if (header.size() <= prefix.size() || !header.left(prefix.size()).toLower().startsWith(prefix))
        return {};
    return QString::fromLatin1(header.mid(prefix.size()).trimmed());
}

} // namespace

SignalingHub::SignalingHub(IStore *store, const ServerSettings &settings, QObject *parent)
    : QObject(parent), store(store), settings(settings), sweepTimer(new QTimer(this))
{
    sweepTimer->setInterval(keepAliveIntervalMs);
    connect(sweepTimer, &QTimer::timeout, this, &SignalingHub::sweep);
    sweepTimer->start();
    if (settings.googleEnabled && !settings.googleClientId.isEmpty())
        googleTokens = std::make_unique<GoogleIdTokenVerifier>(settings.googleClientId, QUrl(settings.googleJwksUrl));
}

SignalingHub::~SignalingHub()
{
    // Channels (and their links) are children of the hub and die with it;
    // cut their signals first so that no handler runs on a hub being destroyed.
    for (SignalingChannel *channel : linksByChannel.keys()) {
        channel->disconnect(this);
        channel->abort();
    }
    linksByChannel.clear();
    deviceLinks.clear();
}

int SignalingHub::linkCount() const
{
    return int(linksByChannel.size());
}

void SignalingHub::acceptConnection(std::unique_ptr<QWebSocket> socket)
{
    attachChannel(std::make_unique<WebSocketChannel>(std::move(socket)));
}

void SignalingHub::attachChannel(std::unique_ptr<SignalingChannel> owned)
{
    SignalingChannel *channel = owned.release();
    channel->setParent(this);
    channel->limitIncoming(maxUnprovenMessageBytes);

    auto *link = new Link(channel);
    link->openedAt = link->lastActivity = QDateTime::currentDateTimeUtc();
    linksByChannel.insert(channel, link);

    connect(channel, &SignalingChannel::textFrameReceived, this,
            [this, link](const QString &frame, bool last) { onTextFrame(link, frame, last); });
    connect(channel, &SignalingChannel::binaryFrameReceived, this,
            [this, link](const QByteArray &frame, bool last) { onBinaryFrame(link, frame, last); });
    connect(channel, &SignalingChannel::textMessageReceived, this,
            [this, link](const QString &text) { onTextMessage(link, text); });
    connect(channel, &SignalingChannel::binaryMessageReceived, this, [this, link]() {
        if (!link->closing)
            refuseKind(link, QStringLiteral("binary"));
    });
    connect(channel, &SignalingChannel::pongReceived, this,
            [link]() { link->lastActivity = QDateTime::currentDateTimeUtc(); });
    connect(channel, &SignalingChannel::disconnected, this, [this, link]() { onDisconnected(link); });

    const QUrlQuery query(channel->requestUrl());
    link->deviceId = publicIdFromNormalized(normalizeDeviceId(formQueryItemValue(query, protocol::member::deviceId)));
    const QString token = bearerToken(*channel);
    if (!token.isEmpty()) {
        bool failed = false;
        if (const auto account = store->accountForToken(tokenDigest(token), QDateTime::currentDateTimeUtc(), &failed)) {
            link->accountId = QString::number(account->id);
            link->accountEmail = account->email;
        }
    }
    log::info(kCategory, QStringLiteral("Signaling link opened."),
              {{protocol::member::deviceId, link->deviceId},
               {QStringLiteral("peer"), channel->peerAddress()},
               {QStringLiteral("account"), !link->accountId.isEmpty()}});
    if (link->deviceId.isEmpty()) {
        closeLink(link, QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("The query item device_id is missing or malformed."));
        return;
    }
    if (settings.deviceAuthRequired)
        link->nonce = RegistrationProof::newNonce();
    if (!token.isEmpty() && link->accountId.isEmpty() && googleTokens)
        checkGoogleToken(link, token);
    else
        sendChallenge(link);
}

// The challenge waits for the check, so that a device never comes online
// while its account is still undecided. A refused token counts as none.
void SignalingHub::checkGoogleToken(Link *link, const QString &token)
{
    googleTokens->verify(token.toLatin1(), [this, guarded = QPointer<Link>(link)](const auto &account) {
        // The link may have gone while the keys were fetched.
        if (!guarded || guarded->closing)
            return;
        if (account) {
            guarded->accountId = QStringLiteral("google:") + account->subject;
            guarded->accountEmail = account->email;
        }
        sendChallenge(guarded);
    });
}

void SignalingHub::sendChallenge(Link *link)
{
    if (settings.deviceAuthRequired)
        sendTo(link, protocol::wireName(SignalingMessageType::AuthChallenge), {{protocol::member::nonce, link->nonce}});
}

void SignalingHub::onTextFrame(Link *link, const QString &frame, bool isLastFrame)
{
    countFrameBytes(link, utf8Length(frame), isLastFrame);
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
    // Before its type is known a message may be as large as the largest kind
    // the link may send.
    const qint64 limit = link->verified ? signalingkinds::maxFrameBytes : maxUnprovenMessageBytes;
    if (link->messageBytes > limit) {
        ++counts.refusedBySize;
        log::warning(kCategory, QStringLiteral("Signaling message too large; closing link."),
                     {{protocol::member::deviceId, link->deviceId},
                      {QStringLiteral("bytes"), link->messageBytes},
                      {QStringLiteral("proven"), link->verified},
                      {QStringLiteral("refused_by_size"), counts.refusedBySize}});
        closeLink(link, QWebSocketProtocol::CloseCodePolicyViolated,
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
    arrival.start();
    link->lastActivity = QDateTime::currentDateTimeUtc();
    ++link->received;
    const QByteArray utf8 = text.toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    const QJsonObject envelope = document.object();
    const QJsonValue typeValue = envelope.value(protocol::member::type);
    const QString type = typeValue.toString();
    if (!link->verified && !signalingkinds::allowedBeforeProof(type)) {
        refuseKind(link, type);
        return;
    }
    if (!document.isObject() || !typeValue.isString()) {
        drop(link, QString(), "invalid");
        return;
    }
    if (!signalingkinds::all().contains(type)) {
        refuseKind(link, type);
        return;
    }
    if (utf8.size() > signalingkinds::maxBytes(type)) {
        refuseSize(link, type, utf8.size());
        return;
    }
    const QJsonObject payload = envelope.value(protocol::member::payload).toObject();
    if (type == protocol::wireName(SignalingMessageType::RegisterDevice)) {
        handleRegisterDevice(link, payload);
        return;
    }
    if (type == protocol::wireName(SignalingMessageType::Heartbeat)) {
        // Before the proof it only keeps the link open; it says nothing about the device.
        if (link->verified)
            store->touchDevice(link->deviceId, QDateTime::currentDateTimeUtc());
        return;
    }
    if (type == protocol::wireName(SignalingMessageType::SessionEnded)
        && !sessionFor(link, payload.value(protocol::member::sessionId).toString())) {
        withdrawRequest(link, payload);
        return;
    }
    if (signalingkinds::relayDirection(type)) {
        relay(link, type, payload);
        return;
    }
    refuseKind(link, type);
}

// A kind the link may not send is never acted on. Before the proof each one
// is logged, and a link that keeps sending them is closed.
void SignalingHub::refuseKind(Link *link, const QString &type)
{
    ++counts.refusedByKind;
    if (link->verified) {
        drop(link, type, "not_accepted");
        return;
    }
    drop(link, type, "unproven");
    ++link->refusedBeforeProof;
    log::warning(kCategory, QStringLiteral("Signaling message refused; the device is not proven yet."),
                 {{protocol::member::deviceId, link->deviceId},
                  {protocol::member::type, signalingkinds::forLog(type)},
                  {QStringLiteral("refused_on_link"), link->refusedBeforeProof},
                  {QStringLiteral("refused_by_kind"), counts.refusedByKind}});
    if (link->refusedBeforeProof > maxRefusedBeforeProof)
        closeLink(link, QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("Only register_device and heartbeat are taken before the device is proven."));
}

void SignalingHub::refuseSize(Link *link, const QString &type, qint64 bytes)
{
    ++counts.refusedBySize;
    drop(link, type, "too_large");
    log::warning(kCategory, QStringLiteral("Signaling message larger than its kind allows; not taken."),
                 {{protocol::member::deviceId, link->deviceId},
                  {protocol::member::type, type},
                  {QStringLiteral("bytes"), bytes},
                  {QStringLiteral("limit"), signalingkinds::maxBytes(type)},
                  {QStringLiteral("refused_by_size"), counts.refusedBySize}});
}

void SignalingHub::handleRegisterDevice(Link *link, const QJsonObject &payload)
{
    const bool required = settings.deviceAuthRequired;
    // Clients still send an unsigned register_device before they have seen
    // the challenge; it proves nothing and is passed over without an answer.
    if (required && !RegistrationProof::isSigned(payload)) {
        drop(link, protocol::wireName(SignalingMessageType::RegisterDevice), "unsigned_register");
        return;
    }
    auto proof = required ? RegistrationProof::check(store, link->deviceId, link->nonce, payload)
                          : RegistrationProof::checkKeyOnly(store, link->deviceId, payload);
    if (proof.result == RegistrationProof::Result::ProvenNewDevice) {
        // First sight of this device, before its HTTP registration: the
        // proven key is pinned now, exactly as registration would.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (store->registerDevice({link->deviceId, proof.publicKey, QString(), QString(), now, now})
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
    store->touchDevice(link->deviceId, QDateTime::currentDateTimeUtc());
    if (!link->verified)
        attachVerifiedLink(link);
}

void SignalingHub::refuseLink(Link *link, const QString &problem)
{
    const bool required = settings.deviceAuthRequired;
    log::warning(kCategory, QStringLiteral("Signaling registration refused."),
                 {{protocol::member::deviceId, link->deviceId},
                  {protocol::member::reason, problem},
                  {QStringLiteral("closing"), required}});
    sendError(link, problem);
    // A signed claim that fails is an attack or a broken client; the
    // earlier protocol only answered with the error.
    if (required)
        closeLink(link, QWebSocketProtocol::CloseCodePolicyViolated, problem.left(120));
}

void SignalingHub::attachVerifiedLink(Link *link)
{
    link->verified = true;
    link->channel->limitIncoming(signalingkinds::maxFrameBytes);
    if (Link *previous = deviceLinks.value(link->deviceId); previous && previous != link) {
        previous->verified = false;
        log::info(kCategory, QStringLiteral("Signaling link replaced by a newer one."),
                  {{protocol::member::deviceId, link->deviceId}});
        closeLink(previous, QWebSocketProtocol::CloseCodeNormal,
                  QStringLiteral("Replaced by a newer link for this device."));
    }
    deviceLinks.insert(link->deviceId, link);
    stopGraceTimer(link->deviceId);
    if (broker)
        claimDevice(link->deviceId);
    log::info(kCategory, QStringLiteral("Device online."),
              {{protocol::member::deviceId, link->deviceId},
               {QStringLiteral("account"), !link->accountId.isEmpty()}});
}

void SignalingHub::closeLink(Link *link, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (link->closing)
        return;
    link->closing = true;
    link->channel->close(code, reason);
}

void SignalingHub::onDisconnected(Link *link)
{
    if (!linksByChannel.remove(link->channel))
        return;
    link->closing = true;
    const bool wasCurrent = deviceLinks.value(link->deviceId) == link;
    if (wasCurrent) {
        deviceLinks.remove(link->deviceId);
        if (broker)
            broker->releaseDevice(link->deviceId);
        if (hasActiveSession(link->deviceId))
            startGraceTimer(link->deviceId);
    }
    log::info(kCategory, QStringLiteral("Signaling link closed."),
              {{protocol::member::deviceId, link->deviceId},
               {QStringLiteral("close_code"), int(link->channel->closeCode())},
               {QStringLiteral("messages_received"), link->received},
               {QStringLiteral("messages_relayed"), link->relayed},
               {QStringLiteral("messages_dropped"), link->dropped},
               {QStringLiteral("dropped_by_reason"), link->droppedByReason},
               {QStringLiteral("frames_dropped_towards"), link->framesDroppedTowards},
               {QStringLiteral("was_online"), wasCurrent}});
    link->channel->deleteLater(); // the link goes with it
}

bool SignalingHub::isOnline(const QString &publicId) const
{
    const Link *link = deviceLinks.value(publicId);
    return link && !link->closing;
}

std::pair<QString, QString> SignalingHub::linkAccount(const QString &publicId) const
{
    const Link *link = deviceLinks.value(publicId);
    if (!link)
        return {};
    return {link->accountId, link->accountEmail};
}

void SignalingHub::sweep()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A copy: a close may take the link out of the table at once.
    const auto links = linksByChannel.values();
    for (Link *link : links) {
        if (link->closing)
            continue;
        if (!link->verified && link->openedAt.msecsTo(now) > verifyTimeoutMs)
            closeLink(link, QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("No valid register_device received."));
        else if (link->lastActivity.msecsTo(now) > idleTimeoutMs)
            closeLink(link, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Link idle."));
        else
            link->channel->ping();
    }
    logCounters();
}

// The totals, when they changed since the last sweep.
void SignalingHub::logCounters()
{
    if (counts == loggedCounters)
        return;
    loggedCounters = counts;
    log::info(kCategory, QStringLiteral("Signaling limits applied."),
              {{QStringLiteral("frames_dropped"), counts.framesDropped},
               {QStringLiteral("links_cut"), counts.linksCut},
               {QStringLiteral("refused_by_size"), counts.refusedBySize},
               {QStringLiteral("refused_by_kind"), counts.refusedByKind}});
}

QByteArray SignalingHub::metricsText() const
{
    return metrics.exposition({linksByChannel.size(), deviceLinks.size(), activeSessions.size()});
}

void SignalingHub::closeAll()
{
    const auto links = linksByChannel.values();
    for (Link *link : links)
        closeLink(link, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Server shutting down."));
}

} // namespace mirel::server
