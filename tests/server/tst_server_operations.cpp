// What a load balancer and a monitoring system ask of the real server:
// "/healthz" and "/metrics", and that the metrics follow a session.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QRegularExpression>
#include <algorithm>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

// The samples of a Prometheus text answer by series, e.g.
// "corvane_messages_relayed_total{kind=\"input_event\"}".
QHash<QString, double> samples(const QByteArray &text)
{
    QHash<QString, double> values;
    static const QRegularExpression line(QStringLiteral("^([a-z_]+(?:\\{[^}]*\\})?) (\\S+)$"));
    for (const QByteArray &each : text.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(each));
        if (match.hasMatch())
            values.insert(match.captured(1), match.captured(2).toDouble());
    }
    return values;
}

// The histogram's cumulative bucket counts, in the order written (+Inf last).
QList<double> bucketCounts(const QByteArray &text)
{
    QList<double> counts;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("corvane_relay_latency_seconds_bucket{"))
            counts.append(line.mid(line.lastIndexOf(' ') + 1).toDouble());
    }
    return counts;
}

QString byKind(const char *name, const char *kind)
{
    return QStringLiteral("%1{kind=\"%2\"}").arg(QLatin1String(name), QLatin1String(kind));
}

} // namespace

class TstServerOperations : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    std::unique_ptr<HttpClient> http;
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Host"));
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("Viewer"));

    QByteArray lastScrape;

    QHash<QString, double> scrape()
    {
        const HttpResult result = http->get(QStringLiteral("/metrics"));
        if (result.status != 200 || !result.header("Content-Type").startsWith("text/plain"))
            qWarning("/metrics answered %d", result.status);
        lastScrape = result.body;
        return samples(result.body);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
        QVERIFY(http->registerDevice(hostDevice));
        QVERIFY(http->registerDevice(viewerDevice));
    }

    void healthAnswersWhileTheStoreDoes()
    {
        const HttpResult health = http->get(QStringLiteral("/healthz"));
        QCOMPARE(health.status, 200);
        QCOMPARE(health.json.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(health.json.value(QStringLiteral("store")).toString(), QStringLiteral("ok"));
        QCOMPARE(health.header("Cache-Control"), QByteArray("no-store"));
    }

    void onlyGetIsTaken_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("health") << QStringLiteral("/healthz");
        QTest::newRow("metrics") << QStringLiteral("/metrics");
    }
    void onlyGetIsTaken()
    {
        QFETCH(QString, path);
        const HttpResult result = http->send("POST", path, QByteArrayLiteral("{}"));
        QCOMPARE(result.status, 405);
        QCOMPARE(result.header("Allow"), QByteArray("GET"));
    }

    // Links, devices and sessions count up and down; relayed and dropped
    // messages count by kind; every relayed one lands in the latency
    // histogram, whose buckets only grow towards +Inf.
    void metricsFollowASession()
    {
        const QHash<QString, double> before = scrape();
        QCOMPARE(before.value(QStringLiteral("corvane_signaling_links")), 0.0);
        QCOMPARE(before.value(QStringLiteral("corvane_active_sessions")), 0.0);
        QVERIFY(before.contains(byKind("corvane_messages_relayed_total", "input_event")));

        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId)));
        QVERIFY(viewer.open(server.signalingUrl(viewerDevice.publicId)));
        const QString sessionId =
            establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId, permissions(true, true));
        QVERIFY(!sessionId.isEmpty());

        const QJsonObject input{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("event"), QJsonObject{{QStringLiteral("type"), QStringLiteral("mouse_move")},
                                                                      {QStringLiteral("x"), 0.5},
                                                                      {QStringLiteral("y"), 0.5}}}};
        for (int i = 0; i < 3; ++i)
            viewer.send(QStringLiteral("input_event"), input);
        for (int i = 0; i < 3; ++i)
            QVERIFY(host.waitFor(QStringLiteral("input_event")));
        // Not a session of this link's: dropped.
        QJsonObject stray = input;
        stray.insert(QStringLiteral("session_id"), QStringLiteral("no-such-session"));
        viewer.send(QStringLiteral("input_event"), stray);
        viewer.send(QStringLiteral("heartbeat"), {});
        spin(300);

        const QHash<QString, double> during = scrape();
        QCOMPARE(during.value(QStringLiteral("corvane_signaling_links")), 2.0);
        QCOMPARE(during.value(QStringLiteral("corvane_verified_devices")), 2.0);
        QCOMPARE(during.value(QStringLiteral("corvane_active_sessions")), 1.0);
        const QString relayedInput = byKind("corvane_messages_relayed_total", "input_event");
        const QString droppedInput = byKind("corvane_messages_dropped_total", "input_event");
        QCOMPARE(during.value(relayedInput) - before.value(relayedInput), 3.0);
        QCOMPARE(during.value(droppedInput) - before.value(droppedInput), 1.0);
        const QString count = QStringLiteral("corvane_relay_latency_seconds_count");
        QCOMPARE(during.value(count) - before.value(count), 3.0);
        const QList<double> buckets = bucketCounts(lastScrape);
        QVERIFY(buckets.size() > 2);
        QVERIFY(std::is_sorted(buckets.cbegin(), buckets.cend()));
        QCOMPARE(buckets.last(), during.value(count));

        viewer.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(host.waitFor(QStringLiteral("session_ended")));
        host.close();
        viewer.close();
        QTRY_COMPARE(scrape().value(QStringLiteral("corvane_signaling_links")), 0.0);
        const QHash<QString, double> after = scrape();
        QCOMPARE(after.value(QStringLiteral("corvane_active_sessions")), 0.0);
        QCOMPARE(after.value(QStringLiteral("corvane_verified_devices")), 0.0);
        const QString relayedEnd = byKind("corvane_messages_relayed_total", "session_ended");
        QCOMPARE(after.value(relayedEnd) - before.value(relayedEnd), 1.0);
    }
};

QTEST_GUILESS_MAIN(TstServerOperations)
#include "tst_server_operations.moc"
