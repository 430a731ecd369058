// The signaling link's own bookkeeping: what counts as a drop, what a
// drop undoes, and the withdrawals kept for a proven link.
#include "core/signalinglinkstate.h"

#include <QtTest>

using namespace mirel::core;

class SignalingLinkStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyADropOfAConnectedLinkCounts()
    {
        SignalingLinkState link;
        QVERIFY(!link.markDisconnected()); // a failed first attempt
        QVERIFY(!link.wasLost());

        link.markConnected();
        link.markProven();
        QVERIFY(link.markDisconnected());
        QVERIFY(!link.isConnected());
        QVERIFY(!link.isProven()); // a new link proves itself again
        QVERIFY(link.wasLost());
        QVERIFY(!link.markDisconnected()); // the failed attempts after it
        QVERIFY(link.wasLost());

        link.scheduleReconnect();
        QCOMPARE(link.reconnectDelayMs(), 3000);
        link.scheduleReconnect(); // one attempt at a time: the pending one stands
        QCOMPARE(link.reconnectDelayMs(), 3000);
        link.markConnected();
        QVERIFY(!link.wasLost());
        QCOMPARE(link.reconnectDelayMs(), 0);
    }

    void withdrawalsWaitForAProvenLinkAndKeepTheNewest()
    {
        SignalingLinkState link;
        for (int i = 0; i < 11; ++i)
            link.keepWithdrawal({{QStringLiteral("session_id"), QString::number(i)}});
        const QList<QJsonObject> kept = link.unsentWithdrawals();
        QCOMPARE(kept.size(), 8);
        QCOMPARE(kept.first().value(QStringLiteral("session_id")).toString(), QStringLiteral("3"));
        QCOMPARE(kept.last().value(QStringLiteral("session_id")).toString(), QStringLiteral("10"));

        link.markConnected();
        QCOMPARE(link.unsentWithdrawals().size(), 8); // connected is not yet proven
        link.markProven();
        QVERIFY(link.unsentWithdrawals().isEmpty());
    }
};

int runSignalingLinkStateTest(int argc, char **argv)
{
    SignalingLinkStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "signalinglinkstatetest.moc"
