// The host's approval lasts the minutes its user agreed to: a clock, an
// extension in the last minute, and the end when it runs out.
#include "core/sessioncontroller.h"

#include "protocol/wiremembers.h"
#include "storage/auditlog.h"

namespace mirel::core {

void SessionController::setApprovalMinuteMs(int milliseconds)
{
    host->setApprovalMinuteMs(milliseconds);
}

void SessionController::extendApproval()
{
    if (!session.hosting || session.id.isEmpty() || !host->extendApproval(extensionMinutes))
        return;
    audit->record(QStringLiteral("approval_extended"),
                  {{protocol::member::sessionId, session.id},
                   {QStringLiteral("peer"), session.peerName},
                   {QStringLiteral("approval_minutes"), extensionMinutes}});
}

void SessionController::onApprovalExpired()
{
    if (!session.hosting || session.id.isEmpty())
        return;
    audit->record(QStringLiteral("approval_expired"),
                  {{protocol::member::sessionId, session.id}, {QStringLiteral("peer"), session.peerName}});
    endSessionLocally(QStringLiteral("approval_expired"));
    announceStatus(QStringLiteral("The approved time ended."));
}

} // namespace mirel::core
