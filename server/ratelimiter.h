#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace mirel::server {

// Counts events per key inside a sliding window (in memory).
class RateLimiter
{
public:
    RateLimiter(int limit, qint64 windowMs);

    // True while the key has reached the limit within the window.
    bool isLimited(const QString &key, const QDateTime &now);
    // Seconds until the oldest counted event leaves the window (at least 1).
    qint64 retryAfterSeconds(const QString &key, const QDateTime &now);
    void record(const QString &key, const QDateTime &now);
    void clear(const QString &key);

private:
    void prune(const QString &key, const QDateTime &now);

    int limit;
    qint64 windowMs;
    QHash<QString, QList<QDateTime>> eventsByKey;
};

} // namespace mirel::server
