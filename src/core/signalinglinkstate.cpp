/*
 * Holds the signaling link's flags, a reconnect backoff and a bounded list of withdrawals.
 * markConnected resets the delay, so the next drop starts over at 3 s. markDisconnected only
 * counts the drop of a connected link. scheduleReconnect arms a single-shot timer whose timeout
 * emits reconnectDue. markProven clears the kept withdrawals.
 */
#include "core/signalinglinkstate.h"

namespace mirel::core {

namespace {
constexpr int firstDelayMs = 3000;
constexpr int longestDelayMs = 60000;
constexpr int maxKeptWithdrawals = 8;
} // namespace

SignalingLinkState::SignalingLinkState(QObject *parent) : QObject(parent)
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &SignalingLinkState::reconnectDue);
}

bool SignalingLinkState::isConnected() const
{
    return connected;
}

bool SignalingLinkState::isProven() const
{
    return proven;
}

bool SignalingLinkState::wasLost() const
{
    return lost;
}

int SignalingLinkState::reconnectDelayMs() const
{
    return delayMs;
}

void SignalingLinkState::markConnected()
{
    connected = true;
    lost = false;
    delayMs = 0;
}

bool SignalingLinkState::markDisconnected()
{
    // A failed attempt, with no link up, changes no flag.
    if (!connected)
        return false;
    connected = false;
    proven = false;
    lost = true;
    return true;
}

void SignalingLinkState::markProven()
{
    proven = true;
    withdrawals.clear();
}

void SignalingLinkState::scheduleReconnect()
{
    // While a timer is running, a second call neither restarts it nor grows the delay.
    if (reconnectTimer.isActive())
        return;
    // Successive calls without a markConnected give 3000, 6000, 12000, 24000, 48000, then 60000
    // from then on.
    delayMs = delayMs == 0 ? firstDelayMs : qMin(delayMs * 2, longestDelayMs);
    reconnectTimer.start(delayMs);
}

void SignalingLinkState::keepWithdrawal(const QJsonObject &withdrawal)
{
    withdrawals.append(withdrawal);
    // Past eight kept withdrawals, the oldest are discarded first.
    while (withdrawals.size() > maxKeptWithdrawals)
        withdrawals.removeFirst();
}

QList<QJsonObject> SignalingLinkState::unsentWithdrawals() const
{
    return withdrawals;
}

} // namespace mirel::core
