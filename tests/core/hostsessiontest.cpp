// The host's side of a session on its own, with approval minutes shortened
// to a few milliseconds.
#include "core/hostsession.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirel::core;

namespace {

// Length of one approval minute in these tests, so startApproval(2) runs out after about 1000 ms
// and the last minute begins at 500 ms left.
constexpr int minuteMs = 500;

} // namespace

class HostSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extensionOnlyInTheLastMinuteAndTheClockRunsOut()
    {
        HostSession host;
        host.setApprovalMinuteMs(minuteMs);
        QSignalSpy expired(&host, &HostSession::approvalExpired);
        QSignalSpy times(&host, &HostSession::approvalTimeChanged);
        host.startApproval(2);
        // The spy already holds an approvalTimeChanged, so startApproval emits it at once; its
        // second argument is read as whether an extension is offered, and it is false with two
        // minutes left.
        QCOMPARE(times.first().at(1).toBool(), false); // two minutes left: nothing offered yet
        QVERIFY(!host.extendApproval(10));

        // Waits until no more than one minute is left, which is when an extension is accepted;
        // reaching it takes about 500 ms, well inside the 5 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(host.approvalMsLeft() <= minuteMs, 5000);
        // From under 500 ms left, one added minute lifts the remainder back above 500 ms, so the
        // next check holds.
        QVERIFY(host.extendApproval(1));
        QVERIFY(host.approvalMsLeft() > minuteMs);
        QVERIFY(expired.isEmpty());
        // After the extension less than 1000 ms remain, so the single expiry arrives well within 5
        // s.
        QTRY_COMPARE_WITH_TIMEOUT(expired.size(), 1, 5000);
        QVERIFY(!host.extendApproval(1)); // over is over
    }

    // Ends the session while both the approval clock and capture are running, then waits long
    // enough that either one would fire if it were still alive.
    void endingTheSessionStopsClockAndCapture()
    {
        HostSession host;
        host.setApprovalMinuteMs(minuteMs);
        QSignalSpy expired(&host, &HostSession::approvalExpired);
        QSignalSpy captures(&host, &HostSession::captureDue);
        host.applyQualityMode(QStringLiteral("hd"));
        // The mode is given in lower case and read back as HD; endSession resets it to Auto.
        QCOMPARE(host.qualityMode(), QStringLiteral("HD"));
        host.startApproval(1);
        host.startCapture();
        QTRY_VERIFY(!captures.isEmpty());

        host.endSession();
        const qsizetype capturedBefore = captures.size();
        // Twice the one-minute approval, so a clock that kept running would have expired during
        // the wait.
        QTest::qWait(2 * minuteMs);
        QVERIFY(expired.isEmpty());
        QCOMPARE(captures.size(), capturedBefore);
        QCOMPARE(host.qualityMode(), QStringLiteral("Auto"));
    }
};

// Entry point used by the shared runner in main.cpp, which lists it with the other core suites.
int runHostSessionTest(int argc, char **argv)
{
    HostSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hostsessiontest.moc"
