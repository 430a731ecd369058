#include "loginthrottle.h"

#include <algorithm>

namespace mirel::server {

LoginThrottle::LoginThrottle(int emailFailureLimit, int addressFailureLimit, qint64 windowMs)
    : m_emailFailureLimit(emailFailureLimit), m_windowMs(windowMs), m_addresses(addressFailureLimit, windowMs)
{
}

qint64 LoginThrottle::emailWaitMs(const QString &email, const QDateTime &now) const
{
    const auto it = m_emails.constFind(email);
    if (it == m_emails.constEnd() || it->count < m_emailFailureLimit || it->last.msecsTo(now) > m_windowMs)
        return 0;
    const int doublings = std::min(it->count - m_emailFailureLimit, 5);
    const qint64 delayMs = std::min<qint64>(qint64(1000) << doublings, longestDelaySeconds * 1000);
    return std::max<qint64>(0, delayMs - it->last.msecsTo(now));
}

LoginThrottle::Wait LoginThrottle::wait(const QString &email, const QString &address, const QDateTime &now)
{
    if (m_addresses.isLimited(address, now))
        return {m_addresses.retryAfterSeconds(address, now), true};
    return {(emailWaitMs(email, now) + 999) / 1000, false};
}

void LoginThrottle::recordFailure(const QString &email, const QString &address, const QDateTime &now)
{
    m_addresses.record(address, now);
    EmailFailures &failures = m_emails[email];
    if (failures.last.isValid() && failures.last.msecsTo(now) > m_windowMs)
        failures.count = 0;
    ++failures.count;
    failures.last = now;
    if (m_emails.size() > maxTrackedEmails)
        forgetOldEmails(now);
}

void LoginThrottle::recordSuccess(const QString &email)
{
    m_emails.remove(email);
}

void LoginThrottle::forgetOldEmails(const QDateTime &now)
{
    m_emails.removeIf([&](const auto &entry) { return entry.value().last.msecsTo(now) > m_windowMs; });
}

} // namespace mirel::server
