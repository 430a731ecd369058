#include "ratelimiter.h"

namespace mirel::server {

RateLimiter::RateLimiter(int limit, qint64 windowMs)
    : limit(limit), windowMs(windowMs)
{
}

void RateLimiter::prune(const QString &key, const QDateTime &now)
{
    auto it = eventsByKey.find(key);
    if (it == eventsByKey.end())
        return;
    while (!it->isEmpty() && it->first().msecsTo(now) >= windowMs)
        it->removeFirst();
    if (it->isEmpty())
        eventsByKey.erase(it);
}

bool RateLimiter::isLimited(const QString &key, const QDateTime &now)
{
    prune(key, now);
    return eventsByKey.value(key).size() >= limit;
}

qint64 RateLimiter::retryAfterSeconds(const QString &key, const QDateTime &now)
{
    prune(key, now);
    const QList<QDateTime> events = eventsByKey.value(key);
    if (events.isEmpty())
        return 1;
    return qMax<qint64>(1, (windowMs - events.first().msecsTo(now) + 999) / 1000);
}

void RateLimiter::record(const QString &key, const QDateTime &now)
{
    prune(key, now);
    eventsByKey[key].append(now);
    // Bounded memory: a flood of distinct keys resets all counts, which only
    // loosens the limit for a moment.
    if (eventsByKey.size() > 100000)
        eventsByKey.clear();
}

void RateLimiter::clear(const QString &key)
{
    eventsByKey.remove(key);
}

} // namespace mirel::server
