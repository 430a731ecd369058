#pragma once

#include <QMetaType>
#include <QString>

namespace mirel::core {

// The numeric values are part of the contract with the user interface.
enum class SessionState {
    Ready = 0,
    Connecting = 1,
    WaitingForApproval = 2,
    Connected = 3,
    Reconnecting = 4,
    Disconnected = 5,
};

// The display text of a state; "Unknown" outside the enumeration.
QString stateText(SessionState state);

} // namespace mirel::core

Q_DECLARE_METATYPE(mirel::core::SessionState)
