/*
 * Maps each SessionState to its display text.
 */
#include "core/sessionstate.h"

namespace mirel::core {

QString stateText(SessionState state)
{
    switch (state) {
    case SessionState::Ready: return QStringLiteral("Ready");
    case SessionState::Connecting: return QStringLiteral("Connecting");
    case SessionState::WaitingForApproval: return QStringLiteral("Waiting for approval");
    case SessionState::Connected: return QStringLiteral("Connected");
    case SessionState::Reconnecting: return QStringLiteral("Reconnecting");
    case SessionState::Disconnected: return QStringLiteral("Disconnected");
    }
    // Reached only for a value cast from outside the enumeration, such as 6.
    return QStringLiteral("Unknown");
}

} // namespace mirel::core
