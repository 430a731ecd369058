#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;
struct redisAsyncContext;

namespace mirel::server {

// Drives one hiredis asynchronous context from the Qt event loop: hiredis
// asks for read and write readiness through its hooks, and socket notifiers
// hand each readiness back to it. The adapter must outlive its context,
// since hiredis calls the cleanup hook as it frees the context.
class RedisEventAdapter : public QObject
{
public:
    // afterRead runs after each read that left the context alive.
    RedisEventAdapter(redisAsyncContext *context, std::function<void()> afterRead, QObject *parent = nullptr);
    ~RedisEventAdapter() override;

    // The context was freed: nothing refers to it from here on.
    void detach();

private:
    static void addRead(void *adapter);
    static void deleteRead(void *adapter);
    static void addWrite(void *adapter);
    static void deleteWrite(void *adapter);
    static void cleanup(void *adapter);

    void watch(QSocketNotifier *&notifier, bool forWrite);
    static void unwatch(QSocketNotifier *&notifier);

    redisAsyncContext *context;
    std::function<void()> afterRead;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
};

} // namespace mirel::server
