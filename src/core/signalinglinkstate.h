#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

namespace mirel::core {

// What this device knows about its signaling link: up or down, proven or
// not, the growing delay before the next attempt after a drop, and the
// withdrawals that still wait for a proven link to carry them.
class SignalingLinkState : public QObject {
    Q_OBJECT
public:
    explicit SignalingLinkState(QObject *parent = nullptr);

    bool isConnected() const;
    bool isProven() const;
    // Set when a connected link dropped; cleared when one comes up again.
    bool wasLost() const;
    int reconnectDelayMs() const;

    void markConnected();
    // True when a connected link dropped; false for a failed attempt.
    bool markDisconnected();
    void markProven();
    // 3 s after the first drop, doubling up to a minute; one attempt at a time.
    void scheduleReconnect();

    // Kept until a proven link carried it: a lost withdrawal would leave the
    // host's dialog able to pull this device into a session it left.
    void keepWithdrawal(const QJsonObject &withdrawal);
    QList<QJsonObject> unsentWithdrawals() const;

Q_SIGNALS:
    void reconnectDue();

private:
    bool connected = false;
    bool proven = false;
    bool lost = false;
    int delayMs = 0;
    QTimer reconnectTimer;
    QList<QJsonObject> withdrawals;
};

} // namespace mirel::core
