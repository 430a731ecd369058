#pragma once

#include "redisendpoint.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>

class QHostInfo;
class QTimer;
struct redisAsyncContext;
struct redisReply;

namespace mirel::server {

class RedisEventAdapter;

// How long a connection to Redis may take, and how it waits before it tries again.
struct RedisTiming {
    int connectTimeoutMs = 5000; // name lookup, TCP connect and the answer to a first PING
    int commandTimeoutMs = 5000; // any command's answer; past it the connection is dropped
    int retryMinMs = 250;        // the pause after a first failure, doubled per failure since
    int retryMaxMs = 10000;
};

// One connection to Redis on the Qt event loop, through hiredis. It is ready
// once Redis has answered a PING; a command without an answer in time, or a
// reply larger than its limit, ends it; after every failure it connects
// again, with growing pauses, until it is destroyed.
// Destroy it from the event loop (deleteLater), never from its own handlers.
class RedisConnection : public QObject
{
    Q_OBJECT

public:
    // Gets the reply, or nullptr when none came (the connection ended). The
    // reply lives only during the call.
    using ReplyHandler = std::function<void(const redisReply *reply)>;

    // maxReplyBytes: the most a single reply may buffer before it is complete.
    RedisConnection(RedisEndpoint endpoint, RedisTiming timing, qint64 maxReplyBytes, QObject *parent = nullptr);
    ~RedisConnection() override;

    // Starts connecting (once; later calls do nothing).
    void open();
    bool isReady() const { return state == State::Ready; }
    // Sends a command of binary-safe arguments. False, and done is never
    // called, when the connection is not ready.
    bool send(const QByteArrayList &arguments, ReplyHandler done);
    // Subscribes to a channel: onPush gets its confirmation and each message
    // (arrays of kind, channel, payload) while this connection lasts.
    bool subscribe(const QByteArray &channel, ReplyHandler onPush);
    // Ends the connection and connects again after a pause.
    void drop(const QString &reason);
    // Why the last attempt or connection failed.
    QString lastError() const { return errorText; }

Q_SIGNALS:
    void ready();
    // An attempt failed or the connection ended; another attempt follows.
    void down(const QString &reason);
    // A reply grew past maxReplyBytes (the connection is dropped too).
    void replyTooLarge();

private:
    enum class State { Idle, Resolving, Connecting, Greeting, Ready, Waiting };
    struct Pending {
        RedisConnection *owner;
        ReplyHandler done;
        QDeadlineTimer deadline;
    };

    void attempt();
    void onLookedUp(const QHostInfo &info);
    void connectNext();
    void tryNextAddress(const QString &reason);
    void greet();
    void fail(const QString &reason);
    void freeContext();
    bool issue(const QByteArrayList &arguments, ReplyHandler done);
    void armWatchdog();
    void checkDeadlines();
    void checkBufferedReply();
    int nextPause();

    static void onConnected(const redisAsyncContext *context, int status);
    static void onDisconnected(const redisAsyncContext *context, int status);
    static void onReply(redisAsyncContext *context, void *reply, void *privdata);
    static void onPushed(redisAsyncContext *context, void *reply, void *privdata);

    RedisEndpoint endpoint;
    RedisTiming timing;
    qint64 maxReplyBytes;
    State state = State::Idle;
    bool closing = false;
    int lookupId = -1;
    QList<QHostAddress> addresses;    // of this attempt, not yet tried
    int failures = 0;                 // since the connection was last ready
    QString errorText;
    redisAsyncContext *context = nullptr;
    std::unique_ptr<RedisEventAdapter> adapter; // outlives its context
    std::deque<Pending *> pendingReplies;       // in the order they are answered
    QHash<QByteArray, ReplyHandler> pushHandlers;
    QTimer *attemptTimer;
    QTimer *retryTimer;
    QTimer *watchdog;
};

} // namespace mirel::server
