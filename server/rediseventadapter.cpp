/*
 * Connects a hiredis asynchronous context to the Qt event loop. The constructor puts static hooks
 * into the context's event table, with the adapter as their data, so that hiredis can ask for read
 * or write readiness. Each request creates a socket notifier on the context's descriptor, and the
 * notifier's activation hands the readiness back to hiredis. Read activations also run afterRead
 * when the context is still attached. When hiredis frees the context it calls the cleanup hook,
 * which drops both notifiers and forgets the context, so later activations and the destructor
 * touch nothing.
 */
#include "rediseventadapter.h"

#include <QSocketNotifier>

#include <hiredis/async.h>

namespace mirel::server {

RedisEventAdapter::RedisEventAdapter(redisAsyncContext *context, std::function<void()> afterRead, QObject *parent)
    : QObject(parent), context(context), afterRead(std::move(afterRead))
{
    context->ev.data = this;
    context->ev.addRead = &RedisEventAdapter::addRead;
    context->ev.delRead = &RedisEventAdapter::deleteRead;
    context->ev.addWrite = &RedisEventAdapter::addWrite;
    context->ev.delWrite = &RedisEventAdapter::deleteWrite;
    context->ev.cleanup = &RedisEventAdapter::cleanup;
}

RedisEventAdapter::~RedisEventAdapter()
{
    // hiredis calls a hook it has with whatever data it has: take both.
    if (context)
        context->ev = {};
}

void RedisEventAdapter::detach()
{
    unwatch(reader);
    unwatch(writer);
    context = nullptr;
}

// A second add request while a notifier exists does nothing, so each direction has at most one
// notifier. After detach no notifier is created.
void RedisEventAdapter::watch(QSocketNotifier *&notifier, bool forWrite)
{
    if (notifier || !context)
        return;
    notifier = new QSocketNotifier(context->c.fd, forWrite ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, forWrite]() {
        // An activation already queued before detach finds the context null here and does nothing.
        if (!context)
            return;
        if (forWrite) {
            redisAsyncHandleWrite(context);
            return;
        }
        redisAsyncHandleRead(context);
        // The read may have freed the context (the cleanup hook detached it).
        if (context && afterRead)
            afterRead();
    });
}

// Called from inside the notifier's own activation: it goes once that returns.
void RedisEventAdapter::unwatch(QSocketNotifier *&notifier)
{
    // Unwatching with no notifier is a no-op, so a repeated delete hook, or cleanup after one, is
    // harmless.
    if (!notifier)
        return;
    // Disabling the notifier stops any further activations during the time before the deferred
    // deletion.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

// Each static hook receives ev.data, which the constructor set to this adapter.
void RedisEventAdapter::addRead(void *adapter)
{
    auto *self = static_cast<RedisEventAdapter *>(adapter);
    self->watch(self->reader, false);
}

void RedisEventAdapter::deleteRead(void *adapter)
{
    unwatch(static_cast<RedisEventAdapter *>(adapter)->reader);
}

void RedisEventAdapter::addWrite(void *adapter)
{
    auto *self = static_cast<RedisEventAdapter *>(adapter);
    self->watch(self->writer, true);
}

void RedisEventAdapter::deleteWrite(void *adapter)
{
    unwatch(static_cast<RedisEventAdapter *>(adapter)->writer);
}

void RedisEventAdapter::cleanup(void *adapter)
{
    static_cast<RedisEventAdapter *>(adapter)->detach();
}

} // namespace mirel::server
