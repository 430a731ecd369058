/*
 * Combines a per-e-mail failure counter with a RateLimiter over source addresses. wait checks the
 * address limit first and only then the e-mail delay, while recordFailure feeds both.
 */
#include "loginthrottle.h"

#include <algorithm>

namespace mirel::server {

LoginThrottle::LoginThrottle(int emailFailureLimit, int addressFailureLimit, qint64 windowMs)
    : emailFailureLimit(emailFailureLimit), windowMs(windowMs), addresses(addressFailureLimit, windowMs)
{
}

qint64 LoginThrottle::emailWaitMs(const QString &email, const QDateTime &now) const
{
    const auto it = emails.constFind(email);
    if (it == emails.constEnd() || it->count < emailFailureLimit || it->last.msecsTo(now) > windowMs)
        return 0;
    // Example: with limit 5, seven failures give 2 doublings, 4000 ms; 1500 ms after the last
    // failure 2500 ms remain, which wait rounds up to 3 s. Five doublings would be 32 s, capped at
    // 30.
    const int doublings = std::min(it->count - emailFailureLimit, 5);
    const qint64 delayMs = std::min<qint64>(qint64(1000) << doublings, longestDelaySeconds * 1000);
    return std::max<qint64>(0, delayMs - it->last.msecsTo(now));
}

LoginThrottle::Wait LoginThrottle::wait(const QString &email, const QString &address, const QDateTime &now)
{
    if (addresses.isLimited(address, now))
        return {addresses.retryAfterSeconds(address, now), true};
    return {(emailWaitMs(email, now) + 999) / 1000, false};
}

void LoginThrottle::recordFailure(const QString &email, const QString &address, const QDateTime &now)
{
    addresses.record(address, now);
    EmailFailures &failures = emails[email];
    // A failure after a quiet window restarts the count; the first failure has no valid time yet.
    if (failures.last.isValid() && failures.last.msecsTo(now) > windowMs)
        failures.count = 0;
    ++failures.count;
    failures.last = now;
    if (emails.size() > maxTrackedEmails)
        forgetOldEmails(now);
}

void LoginThrottle::recordSuccess(const QString &email)
{
    // Success clears only the e-mail record; the address keeps its failures.
    emails.remove(email);
}

void LoginThrottle::forgetOldEmails(const QDateTime &now)
{
    emails.removeIf([&](const auto &entry) { return entry.value().last.msecsTo(now) > windowMs; });
}

} // namespace mirel::server
