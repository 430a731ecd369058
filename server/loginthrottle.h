#pragma once

#include "ratelimiter.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace mirel::server {

// Slows password guessing without locking an account's owner out: past
// the per-e-mail limit each further attempt for that e-mail waits a growing
// delay (1 s, 2 s, 4 s ... at most 30 s) after the last failure, and one
// source address may fail only so often in the window, whatever e-mails it
// tries. In memory, bounded by pruning what the window has forgotten.
class LoginThrottle
{
public:
    static constexpr qint64 longestDelaySeconds = 30;
    static constexpr int maxTrackedEmails = 100000;

    LoginThrottle(int emailFailureLimit, int addressFailureLimit, qint64 windowMs);

    struct Wait {
        qint64 seconds = 0;     // 0 when the attempt may go ahead
        bool byAddress = false; // the source address, not the e-mail, must wait
    };
    Wait wait(const QString &email, const QString &address, const QDateTime &now);
    void recordFailure(const QString &email, const QString &address, const QDateTime &now);
    void recordSuccess(const QString &email);

private:
    struct EmailFailures {
        int count = 0;
        QDateTime last;
    };

    qint64 emailWaitMs(const QString &email, const QDateTime &now) const;
    void forgetOldEmails(const QDateTime &now);

    int emailFailureLimit;
    qint64 windowMs;
    QHash<QString, EmailFailures> emails;
    RateLimiter addresses;
};

} // namespace mirel::server
