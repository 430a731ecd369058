#include "ratelimiter.h"

namespace mirel::server {

RateLimiter::RateLimiter(int limit, qint64 windowMs)
    : m_limit(limit), m_windowMs(windowMs)
{
}

void RateLimiter::prune(const QString &key, const QDateTime &now)
{
    auto it = m_events.find(key);
    if (it == m_events.end())
        return;
    while (!it->isEmpty() && it->first().msecsTo(now) >= m_windowMs)
        it->removeFirst();
    if (it->isEmpty())
        m_events.erase(it);
}

bool RateLimiter::isLimited(const QString &key, const QDateTime &now)
{
    prune(key, now);
    return m_events.value(key).size() >= m_limit;
}

qint64 RateLimiter::retryAfterSeconds(const QString &key, const QDateTime &now)
{
    prune(key, now);
    const QList<QDateTime> events = m_events.value(key);
    if (events.isEmpty())
        return 1;
    return qMax<qint64>(1, (m_windowMs - events.first().msecsTo(now) + 999) / 1000);
}

void RateLimiter::record(const QString &key, const QDateTime &now)
{
    prune(key, now);
    m_events[key].append(now);
    // Bounded memory: a flood of distinct keys resets all counts, which only
    // loosens the limit for a moment.
    if (m_events.size() > 100000)
        m_events.clear();
}

void RateLimiter::clear(const QString &key)
{
    m_events.remove(key);
}

} // namespace mirel::server
