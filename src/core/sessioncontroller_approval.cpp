// The host's approval lasts the minutes its user agreed to: a clock, an
// extension in the last minute, and the end when it runs out.
#include "core/sessioncontroller.h"

#include "storage/auditlog.h"
#include "protocol/wiremembers.h"

namespace mirel::core {

void SessionController::setApprovalMinuteMs(int milliseconds)
{
    approvalMinuteMs = qMax(1, milliseconds);
}

qint64 SessionController::approvalMsLeft() const
{
    return qMax<qint64>(0, approvalClock.remainingTime());
}

void SessionController::startApprovalClock(qint32 minutes)
{
    approvalClock.setRemainingTime(qint64(qMax(1, minutes)) * approvalMinuteMs);
    approvalExpiryTimer.start(int(qMin<qint64>(approvalMsLeft(), std::numeric_limits<int>::max())));
    approvalTicker.start();
    publishApprovalTime();
}

void SessionController::stopApprovalClock()
{
    approvalExpiryTimer.stop();
    approvalTicker.stop();
}

void SessionController::publishApprovalTime()
{
    const qint64 left = approvalMsLeft();
    Q_EMIT approvalTimeChanged(int((left + 999) / 1000), left <= approvalMinuteMs);
}

void SessionController::extendApproval()
{
    if (!hosting || sessionId.isEmpty() || !approvalExpiryTimer.isActive() || approvalMsLeft() > approvalMinuteMs)
        return;
    approvalClock.setRemainingTime(approvalMsLeft() + qint64(extensionMinutes) * approvalMinuteMs);
    approvalExpiryTimer.start(int(qMin<qint64>(approvalMsLeft(), std::numeric_limits<int>::max())));
    audit->record(QStringLiteral("approval_extended"),
                  {{protocol::member::sessionId, sessionId},
                   {QStringLiteral("peer"), peerName},
                   {QStringLiteral("approval_minutes"), extensionMinutes}});
    publishApprovalTime();
}

void SessionController::onApprovalExpired()
{
    if (!hosting || sessionId.isEmpty())
        return;
    audit->record(QStringLiteral("approval_expired"),
                  {{protocol::member::sessionId, sessionId}, {QStringLiteral("peer"), peerName}});
    endSessionLocally(QStringLiteral("approval_expired"));
    announceStatus(QStringLiteral("The approved time ended."));
}

} // namespace mirel::core
