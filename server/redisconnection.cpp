#include "redisconnection.h"

#include "rediseventadapter.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <vector>

namespace mirel::server {
namespace {

// Peer text for an error message: bounded, whatever the peer sent.
QString shortText(const char *text, size_t length)
{
    return QString::fromUtf8(text, qsizetype(qMin<size_t>(length, 200)));
}

bool isStatus(const redisReply *reply, const char *text)
{
    return reply && reply->type == REDIS_REPLY_STATUS && qstrcmp(reply->str, text) == 0;
}

} // namespace

RedisConnection::RedisConnection(RedisEndpoint endpoint, RedisTiming timing, qint64 maxReplyBytes, QObject *parent)
    : QObject(parent), endpoint(std::move(endpoint)), timing(timing), maxReplyBytes(maxReplyBytes),
      attemptTimer(new QTimer(this)), retryTimer(new QTimer(this)), watchdog(new QTimer(this))
{
    for (QTimer *timer : {attemptTimer, retryTimer, watchdog})
        timer->setSingleShot(true);
    connect(attemptTimer, &QTimer::timeout, this, [this]() {
        fail(QStringLiteral("no answer within %1 ms").arg(this->timing.connectTimeoutMs));
    });
    connect(retryTimer, &QTimer::timeout, this, &RedisConnection::attempt);
    connect(watchdog, &QTimer::timeout, this, &RedisConnection::checkDeadlines);
}

RedisConnection::~RedisConnection()
{
    // Freeing the context answers what is pending with nullptr: nobody listens any more.
    closing = true;
    if (lookupId >= 0)
        QHostInfo::abortHostLookup(lookupId);
    freeContext();
}

void RedisConnection::open()
{
    if (state == State::Idle)
        attempt();
}

void RedisConnection::attempt()
{
    state = State::Resolving;
    attemptTimer->start(timing.connectTimeoutMs);
    lookupId = QHostInfo::lookupHost(endpoint.host, this, &RedisConnection::onLookedUp);
}

void RedisConnection::onLookedUp(const QHostInfo &info)
{
    lookupId = -1;
    if (state != State::Resolving)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(QStringLiteral("cannot resolve the host: %1").arg(info.errorString()));
        return;
    }
    addresses = info.addresses();
    connectNext();
}

void RedisConnection::connectNext()
{
    state = State::Connecting;
    const QByteArray address = addresses.takeFirst().toString().toLatin1();
    redisAsyncContext *started = redisAsyncConnect(address.constData(), endpoint.port);
    if (!started) {
        fail(QStringLiteral("out of memory"));
        return;
    }
    if (started->err) {
        const QString reason = QString::fromUtf8(started->c.errstr);
        redisAsyncFree(started);
        tryNextAddress(reason);
        return;
    }
    // The previous context is gone by now: its adapter can go too.
    context = started;
    context->data = this;
    adapter = std::make_unique<RedisEventAdapter>(context, [this]() { checkBufferedReply(); });
    // Only now: setting the connect callback asks the adapter for writability.
    redisAsyncSetConnectCallback(context, &RedisConnection::onConnected);
    redisAsyncSetDisconnectCallback(context, &RedisConnection::onDisconnected);
}

void RedisConnection::tryNextAddress(const QString &reason)
{
    if (addresses.isEmpty()) {
        fail(reason);
        return;
    }
    // Not from inside hiredis, which still holds the failed context.
    QTimer::singleShot(0, this, [this]() {
        if (state == State::Connecting && !context && !addresses.isEmpty())
            connectNext();
    });
}

void RedisConnection::onConnected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisConnection *>(context->data);
    if (!self || self->closing || context != self->context)
        return;
    if (status != REDIS_OK) {
        // hiredis frees the context once this returns.
        self->context = nullptr;
        self->tryNextAddress(QString::fromUtf8(context->c.errstr));
        return;
    }
    self->greet();
}

// TCP alone proves nothing: the connection is ready once Redis answers.
void RedisConnection::greet()
{
    state = State::Greeting;
    issue({QByteArrayLiteral("PING")}, [this](const redisReply *reply) {
        if (!reply || state != State::Greeting)
            return;
        if (!isStatus(reply, "PONG")) {
            const bool isError = reply->type == REDIS_REPLY_ERROR;
            fail(isError ? QStringLiteral("it refused PING: %1").arg(shortText(reply->str, reply->len))
                         : QStringLiteral("it did not answer PING as Redis does"));
            return;
        }
        state = State::Ready;
        attemptTimer->stop();
        failures = 0;
        Q_EMIT ready();
    });
}

void RedisConnection::onDisconnected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisConnection *>(context->data);
    if (!self || self->closing || context != self->context)
        return;
    self->context = nullptr;
    self->fail(status == REDIS_OK ? QStringLiteral("disconnected") : QString::fromUtf8(context->c.errstr));
}

void RedisConnection::drop(const QString &reason)
{
    if (state != State::Idle && state != State::Waiting)
        fail(reason);
}

void RedisConnection::fail(const QString &reason)
{
    attemptTimer->stop();
    watchdog->stop();
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    addresses.clear();
    pushHandlers.clear();
    freeContext();
    state = State::Waiting;
    errorText = QStringLiteral("Redis at %1: %2.").arg(endpoint.toString(), reason);
    retryTimer->start(nextPause());
    Q_EMIT down(errorText);
}

// Inside a hiredis callback the free waits until the callback returns.
void RedisConnection::freeContext()
{
    if (!context)
        return;
    redisAsyncContext *ending = context;
    context = nullptr;
    redisAsyncFree(ending);
}

int RedisConnection::nextPause()
{
    const qint64 base = qMin<qint64>(timing.retryMaxMs, qint64(timing.retryMinMs) << qMin(failures, 20));
    ++failures;
    // Spread, so that instances that lost Redis together do not return together.
    return int(base * (0.8 + 0.4 * QRandomGenerator::global()->generateDouble()));
}

bool RedisConnection::send(const QByteArrayList &arguments, ReplyHandler done)
{
    return state == State::Ready && issue(arguments, std::move(done));
}

bool RedisConnection::issue(const QByteArrayList &arguments, ReplyHandler done)
{
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &argument : arguments) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    auto pending = std::make_unique<Pending>(Pending{this, std::move(done), QDeadlineTimer(timing.commandTimeoutMs)});
    if (redisAsyncCommandArgv(context, &RedisConnection::onReply, pending.get(), int(argv.size()), argv.data(),
                              lengths.data()) != REDIS_OK)
        return false;
    pendingReplies.push_back(pending.release());
    if (!watchdog->isActive())
        armWatchdog();
    return true;
}

void RedisConnection::onReply(redisAsyncContext *, void *reply, void *privdata)
{
    std::unique_ptr<Pending> pending(static_cast<Pending *>(privdata));
    RedisConnection *self = pending->owner;
    std::erase(self->pendingReplies, pending.get());
    if (self->closing)
        return;
    self->armWatchdog();
    if (pending->done)
        pending->done(static_cast<const redisReply *>(reply));
}

bool RedisConnection::subscribe(const QByteArray &channel, ReplyHandler onPush)
{
    if (state != State::Ready)
        return false;
    const char *argv[] = {"SUBSCRIBE", channel.constData()};
    const size_t lengths[] = {9, size_t(channel.size())};
    if (redisAsyncCommandArgv(context, &RedisConnection::onPushed, this, 2, argv, lengths) != REDIS_OK)
        return false;
    pushHandlers.insert(channel, std::move(onPush));
    return true;
}

void RedisConnection::onPushed(redisAsyncContext *context, void *reply, void *privdata)
{
    auto *self = static_cast<RedisConnection *>(privdata);
    const auto *push = static_cast<const redisReply *>(reply);
    if (!push || self->closing || context != self->context)
        return;
    if (push->type != REDIS_REPLY_ARRAY || push->elements < 3 || push->element[1]->type != REDIS_REPLY_STRING)
        return;
    const auto handler = self->pushHandlers.constFind(
        QByteArray::fromRawData(push->element[1]->str, qsizetype(push->element[1]->len)));
    if (handler == self->pushHandlers.constEnd())
        return;
    // A copy: what the handler sets off may end the connection and its handlers.
    const ReplyHandler onPush = *handler;
    onPush(push);
}

// Answers come in order, so the oldest pending command is the first to be late.
void RedisConnection::armWatchdog()
{
    if (pendingReplies.empty())
        watchdog->stop();
    else
        watchdog->start(int(qMax<qint64>(0, pendingReplies.front()->deadline.remainingTime())));
}

void RedisConnection::checkDeadlines()
{
    if (!pendingReplies.empty() && pendingReplies.front()->deadline.hasExpired())
        drop(QStringLiteral("no answer to a command within %1 ms").arg(timing.commandTimeoutMs));
    else
        armWatchdog();
}

// What hiredis holds of a reply that is not complete yet: larger than the
// limit, the connection ends before the rest is buffered.
void RedisConnection::checkBufferedReply()
{
    if (!context)
        return;
    const auto *reader = context->c.reader;
    if (qint64(reader->len - reader->pos) <= maxReplyBytes)
        return;
    Q_EMIT replyTooLarge();
    drop(QStringLiteral("a reply of more than %1 bytes").arg(maxReplyBytes));
}

} // namespace mirel::server
