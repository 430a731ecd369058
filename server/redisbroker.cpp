#include "redisbroker.h"

#include "logger.h"

#include <QTimer>
#include <QUuid>

#include <hiredis/hiredis.h>

#include <algorithm>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("broker");
constexpr qsizetype renewBatch = 500;          // devices per renewal command
constexpr qint64 maxCommandReplyBytes = 64 * 1024;

// Renews each record that still names this instance, and makes again the
// ones that are gone (Redis restarted, or the record expired while Redis was
// out of reach); a record another instance has claimed since stays its own.
const QByteArray renewScript = QByteArrayLiteral(R"(
for _, key in ipairs(KEYS) do
  local holder = redis.call('GET', key)
  if not holder or holder == ARGV[1] then
    redis.call('SET', key, ARGV[1], 'PX', ARGV[2])
  end
end
return 0)");

const QByteArray releaseScript = QByteArrayLiteral(R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then
  return redis.call('DEL', KEYS[1])
end
return 0)");

// Everything the broker keeps in Redis, keys and channels, is under it.
constexpr char namePrefix[] = "corvane:";

QByteArray deviceKey(const QString &deviceId)
{
    return namePrefix + QByteArrayLiteral("device:") + deviceId.toLatin1();
}

QByteArray instanceChannel(const QString &instanceId)
{
    return namePrefix + QByteArrayLiteral("instance:") + instanceId.toLatin1();
}

QByteArray replyBytes(const redisReply *reply)
{
    return QByteArray(reply->str, qsizetype(reply->len));
}

} // namespace

bool RedisBroker::isUsableId(const QString &id)
{
    if (id.isEmpty() || id.size() > maxIdLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

RedisBroker::RedisBroker(const RedisEndpoint &endpoint, const RedisBrokerTiming &timing, const QString &instanceId,
                         QObject *parent)
    : QObject(parent), timing(timing), endpoint(endpoint),
      ownId(isUsableId(instanceId) ? instanceId : QUuid::createUuid().toString(QUuid::WithoutBraces)),
      ownChannel(instanceChannel(ownId)), heartbeat(new QTimer(this)), messagesDeadline(new QTimer(this)),
      commands(std::make_unique<RedisConnection>(endpoint, timing.connection, maxCommandReplyBytes)),
      messages(std::make_unique<RedisConnection>(endpoint, timing.connection, maxMessageBytes + 64 * 1024))
{
    if (!instanceId.isEmpty() && ownId != instanceId)
        log::warning(kCategory, QStringLiteral("The instance id is not usable; a random one is used."),
                     {{QStringLiteral("instance"), ownId}});
    heartbeat->setInterval(timing.heartbeatIntervalMs);
    connect(heartbeat, &QTimer::timeout, this, &RedisBroker::beat);
    messagesDeadline->setSingleShot(true);
    connect(messagesDeadline, &QTimer::timeout, this, [this]() {
        messages->drop(QStringLiteral("the instance's channel stayed silent for %1 ms")
                           .arg(this->timing.connection.commandTimeoutMs));
    });
    connect(commands.get(), &RedisConnection::ready, this, &RedisBroker::onCommandsReady);
    connect(messages.get(), &RedisConnection::ready, this, &RedisBroker::onMessagesReady);
    connect(commands.get(), &RedisConnection::down, this, &RedisBroker::onConnectionDown);
    connect(messages.get(), &RedisConnection::down, this, &RedisBroker::onConnectionDown);
    connect(messages.get(), &RedisConnection::replyTooLarge, this, [this]() { ++refusedBySize; });
}

RedisBroker::~RedisBroker() = default;

void RedisBroker::start()
{
    commands->open();
    messages->open();
    heartbeat->start();
}

void RedisBroker::onCommandsReady()
{
    // Whatever happened while Redis was away, the records say again what this instance holds.
    renewClaims(heldDevices.values());
    for (const QString &deviceId : std::exchange(pendingReleases, {}))
        sendRelease(deviceId);
    updateAvailability();
}

void RedisBroker::onMessagesReady()
{
    subscribed = false;
    messages->subscribe(ownChannel, [this](const redisReply *push) { onPush(push); });
    messagesDeadline->start(timing.connection.commandTimeoutMs);
}

void RedisBroker::onConnectionDown(const QString &reason)
{
    errorText = reason;
    if (sender() == messages.get()) {
        subscribed = false;
        messagesDeadline->stop();
    }
    // The first failure of an outage says why; the retries that follow would only repeat it.
    if (!outageLogged)
        log::warning(kCategory, QStringLiteral("Redis is out of reach."), {{QStringLiteral("error"), reason}});
    outageLogged = true;
    updateAvailability();
}

// Kind, channel, payload. Only the payload's size is looked at before it is
// handed on: whatever parses it never sees one that is too large.
void RedisBroker::onPush(const redisReply *push)
{
    const QByteArray kind = replyBytes(push->element[0]);
    const redisReply *payload = push->element[2];
    if (kind == "subscribe") {
        subscribed = true;
        messagesDeadline->stop();
        updateAvailability();
        return;
    }
    if (kind != "message" || payload->type != REDIS_REPLY_STRING)
        return;
    if (qint64(payload->len) > maxMessageBytes) {
        ++refusedBySize;
        log::warning(kCategory, QStringLiteral("A message too large was refused."),
                     {{QStringLiteral("bytes"), qint64(payload->len)}});
        return;
    }
    if (payload->len == 0) {
        messagesDeadline->stop(); // the heartbeat's probe came back
        return;
    }
    Q_EMIT messageArrived(replyBytes(payload));
}

// Renews the claims and sends an empty message through this instance's own
// channel: a subscription that no longer carries anything is dropped and made again.
void RedisBroker::beat()
{
    renewClaims(heldDevices.values());
    if (!subscribed || messagesDeadline->isActive())
        return;
    const bool sent = commands->send({QByteArrayLiteral("PUBLISH"), ownChannel, QByteArray()},
                                     [this](const redisReply *reply) {
        if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0)
            messages->drop(QStringLiteral("Redis has no subscription to the instance's channel"));
    });
    if (sent)
        messagesDeadline->start(timing.connection.commandTimeoutMs);
}

void RedisBroker::renewClaims(const QStringList &deviceIds)
{
    const QByteArray lifetime = QByteArray::number(timing.claimLifetimeMs);
    for (qsizetype first = 0; first < deviceIds.size(); first += renewBatch) {
        const QStringList batch = deviceIds.mid(first, renewBatch);
        QByteArrayList arguments{QByteArrayLiteral("EVAL"), renewScript, QByteArray::number(batch.size())};
        for (const QString &deviceId : batch)
            arguments << deviceKey(deviceId);
        arguments << ownId.toLatin1() << lifetime;
        commands->send(arguments, {});
    }
}

bool RedisBroker::claimDevice(const QString &deviceId, InstanceAnswer previousHolder)
{
    if (!isUsableId(deviceId))
        return false;
    heldDevices.insert(deviceId);
    pendingReleases.remove(deviceId);
    const bool sent = commands->send({QByteArrayLiteral("SET"), deviceKey(deviceId), ownId.toLatin1(),
                                      QByteArrayLiteral("PX"), QByteArray::number(timing.claimLifetimeMs),
                                      QByteArrayLiteral("GET")},
                                     [previousHolder](const redisReply *reply) {
        if (!previousHolder)
            return;
        const QString holder = reply && reply->type == REDIS_REPLY_STRING ? QString::fromLatin1(replyBytes(reply))
                                                                           : QString();
        previousHolder(isUsableId(holder) ? holder : QString());
    });
    if (!sent && previousHolder)
        answerLater([previousHolder]() { previousHolder(QString()); });
    return true;
}

void RedisBroker::releaseDevice(const QString &deviceId)
{
    if (heldDevices.remove(deviceId))
        sendRelease(deviceId);
}

void RedisBroker::releaseAll(Answer done)
{
    for (const QString &deviceId : std::exchange(heldDevices, {}))
        sendRelease(deviceId);
    // Answered in order: the PING's answer comes after every release's.
    ping(std::move(done));
}

void RedisBroker::sendRelease(const QString &deviceId)
{
    const bool sent = commands->send({QByteArrayLiteral("EVAL"), releaseScript, QByteArrayLiteral("1"), deviceKey(deviceId),
                    ownId.toLatin1()},
                   [this, deviceId](const redisReply *reply) {
        // Lost on the way: once more when Redis is back, unless claimed again by then.
        if (!reply && !heldDevices.contains(deviceId))
            pendingReleases.insert(deviceId);
    });
    if (!sent)
        pendingReleases.insert(deviceId);
}

void RedisBroker::locateDevice(const QString &deviceId, InstanceAnswer answer)
{
    const bool sent = isUsableId(deviceId)
        && commands->send({QByteArrayLiteral("GET"), deviceKey(deviceId)}, [answer](const redisReply *reply) {
               const QString holder = reply && reply->type == REDIS_REPLY_STRING
                   ? QString::fromLatin1(replyBytes(reply)) : QString();
               answer(isUsableId(holder) ? holder : QString());
           });
    if (!sent)
        answerLater([answer]() { answer(QString()); });
}

bool RedisBroker::publish(const QString &instanceId, const QByteArray &message, Answer delivered)
{
    if (!isUsableId(instanceId) || message.isEmpty() || message.size() > maxMessageBytes)
        return false;
    return commands->send({QByteArrayLiteral("PUBLISH"), instanceChannel(instanceId), message},
                          [delivered](const redisReply *reply) {
        if (delivered)
            delivered(reply && reply->type == REDIS_REPLY_INTEGER && reply->integer > 0);
    });
}

void RedisBroker::ping(Answer answer)
{
    const bool sent = commands->send({QByteArrayLiteral("PING")}, [answer](const redisReply *reply) {
        answer(reply && reply->type == REDIS_REPLY_STATUS && replyBytes(reply) == "PONG");
    });
    if (!sent)
        answerLater([answer]() { answer(false); });
}

void RedisBroker::answerLater(std::function<void()> answer)
{
    QTimer::singleShot(0, this, std::move(answer));
}

void RedisBroker::updateAvailability()
{
    const bool nowAvailable = commands->isReady() && subscribed;
    if (nowAvailable == available)
        return;
    available = nowAvailable;
    if (available) {
        outageLogged = false;
        log::info(kCategory, QStringLiteral("Redis is reachable."),
                  {{QStringLiteral("redis"), endpoint.toString()}, {QStringLiteral("instance"), ownId},
                   {QStringLiteral("devices"), int(heldDevices.size())}});
    }
    Q_EMIT availabilityChanged(available);
}

} // namespace mirel::server
