// The Redis broker between server instances, two brokers on one real
// redis-server: device records, the instance channels, expiry when an
// instance stops, the message size limit and Redis going away.
#include "redisbroker.h"
#include "redisprocess.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <optional>

using namespace mirel::server;
using mirel::servertest::RedisProcess;

namespace {

// Short enough that expiry and recovery happen within a test.
RedisBrokerTiming quickTiming()
{
    // Claims last 1500 ms and heartbeats come every 200 ms, so a live instance renews a claim
    // several times per lifetime, while a stopped one lets it lapse within a test.
    RedisBrokerTiming timing;
    timing.claimLifetimeMs = 1500;
    timing.heartbeatIntervalMs = 200;
    // The 1000 ms command timeout is the figure the silent-listener row expects to find in
    // lastError.
    timing.connection = {.connectTimeoutMs = 1000, .commandTimeoutMs = 1000, .retryMinMs = 50, .retryMaxMs = 400};
    return timing;
}

std::unique_ptr<RedisBroker> startBroker(const QString &url, const QString &instanceId)
{
    // A URL that cannot be parsed ends the whole run with the parse error, because no broker can
    // be built from it.
    QString error;
    const auto endpoint = RedisEndpoint::parse(url, &error);
    if (!endpoint)
        qFatal("%s", qPrintable(error));
    auto broker = std::make_unique<RedisBroker>(*endpoint, quickTiming(), instanceId);
    // Callers wait for the connection themselves, through isReachable or lastError, as init and
    // saysWhyRedisIsOutOfReach do.
    broker->start();
    return broker;
}

// The broker's answer, waited for; "<none>" when none came in time.
QString locate(RedisBroker &broker, const QString &deviceId)
{
    // The answer comes through a callback, so qWaitFor spins the event loop until it has run; an
    // empty id means that no instance holds the device.
    std::optional<QString> holder;
    broker.locateDevice(deviceId, [&holder](const QString &id) { holder = id; });
    if (!QTest::qWaitFor([&holder]() { return holder.has_value(); }, 5000))
        return QStringLiteral("<none>");
    return *holder;
}

std::optional<bool> ping(RedisBroker &broker)
{
    std::optional<bool> answer;
    broker.ping([&answer](bool ok) { answer = ok; });
    // Three outcomes the tests tell apart: nullopt when nothing came within 5 s, false when the
    // broker reported Redis unreachable, true after a completed round trip.
    return QTest::qWaitFor([&answer]() { return answer.has_value(); }, 5000) ? answer : std::nullopt;
}

QByteArray digest(const QByteArray &bytes)
{
    // Comparing SHA-256 digests keeps a failed comparison's output to 32 bytes, even for the
    // largest message.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

class TstServerBroker : public QObject
{
    Q_OBJECT

private:
    RedisProcess redis;
    std::unique_ptr<RedisBroker> alpha;
    std::unique_ptr<RedisBroker> beta;

    // Any name other than 'A' selects beta, so steps and holders use only A and B.
    RedisBroker &byName(QChar name) { return name == QLatin1Char('A') ? *alpha : *beta; }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a Redis server to run, the whole test case is skipped rather than failed.
        if (!redis.start())
            QSKIP(qPrintable(QStringLiteral("No Redis to test against: ") + redis.lastError()));
    }

    void init()
    {
        // Resumed first so that the running check and the FLUSHALL below reach a server that
        // answers.
        redis.resume(); // after a test that failed with it frozen
        if (!redis.isRunning())
            QVERIFY2(redis.start(), qPrintable(redis.lastError()));
        // Emptying all of Redis keeps records and channels of the previous test out of this one.
        QCOMPARE(redis.command({"FLUSHALL"}).toByteArray(), QByteArray("OK"));
        alpha = startBroker(redis.url(), QStringLiteral("instance-a"));
        beta = startBroker(redis.url(), QStringLiteral("instance-b"));
        // Each test begins only once both brokers have connected.
        QTRY_VERIFY_WITH_TIMEOUT(alpha->isReachable() && beta->isReachable(), 5000);
    }

    void cleanup()
    {
        alpha.reset();
        beta.reset();
    }

    void parsesOnlyUsableUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");    // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("problem"); // in the refusal's text

        QTest::newRow("host and port") << "redis://10.0.0.7:6380" << "10.0.0.7" << 6380 << "";
        QTest::newRow("IPv6 host") << "redis://[::1]:7000" << "::1" << 7000 << "";
        // Without a port, the standard Redis port 6379 is expected.
        QTest::newRow("default port") << "redis://cache.internal" << "cache.internal" << 6379 << "";
        QTest::newRow("other scheme") << "rediss://10.0.0.7:6380" << "" << 0 << "scheme";
        QTest::newRow("no host") << "redis://:6380" << "" << 0 << "host";
        QTest::newRow("password") << "redis://:hunter2@10.0.0.7:6380" << "" << 0 << "passwords";
        QTest::newRow("port zero") << "redis://10.0.0.7:0" << "" << 0 << "port";
        QTest::newRow("empty port") << "redis://10.0.0.7:" << "" << 0 << "port";
        // 65536 is one past the largest TCP port, so it is refused as malformed, not by the port
        // check that refuses 0 and an empty port.
        QTest::newRow("port out of range") << "redis://10.0.0.7:65536" << "" << 0 << "malformed";
        QTest::newRow("database number") << "redis://10.0.0.7:6380/2" << "" << 0 << "database";
        QTest::newRow("query") << "redis://10.0.0.7:6380?timeout=1" << "" << 0 << "query";
        QTest::newRow("not a URL") << "10.0.0.7:6380" << "" << 0 << "malformed";
    }

    void parsesOnlyUsableUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, problem);

        QString error;
        const auto endpoint = RedisEndpoint::parse(url, &error);
        if (host.isEmpty()) {
            QVERIFY(!endpoint);
            QVERIFY2(error.contains(problem) && error.contains(QLatin1String("redis://host:port")), qPrintable(error));
            QVERIFY2(!error.contains(QLatin1String("hunter2")), qPrintable(error));
            return;
        }
        QVERIFY2(endpoint, qPrintable(error));
        QCOMPARE(endpoint->host, host);
        QCOMPARE(endpoint->port, port);
    }

    void saysWhyRedisIsOutOfReach_data()
    {
        QTest::addColumn<bool>("listening"); // a listener that accepts and never answers
        QTest::addColumn<QString>("problem");

        QTest::newRow("nothing listens") << false << "Connection refused";
        QTest::newRow("a listener that never answers") << true << "no answer within 1000 ms";
    }

    void saysWhyRedisIsOutOfReach()
    {
        QFETCH(bool, listening);
        QFETCH(QString, problem);

        // Port 0 lets the system choose a free port; closing the server afterwards leaves a port
        // where nothing listens, for the refused-connection row.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const quint16 port = silent.serverPort();
        if (!listening)
            silent.close();
        auto broker = startBroker(QStringLiteral("redis://127.0.0.1:%1").arg(port), QString());
        QSignalSpy availability(broker.get(), &RedisBroker::availabilityChanged);

        // Polls until the error names the expected cause, such as the 1000 ms command timeout for
        // the silent listener.
        QTRY_VERIFY_WITH_TIMEOUT(broker->lastError().contains(problem), 5000);
        QVERIFY2(broker->lastError().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(broker->lastError()));
        QCOMPARE(ping(*broker), std::optional<bool>(false));
        QVERIFY(!broker->isReachable());
        // The broker was never reachable, so not even a change to false is expected.
        QVERIFY(availability.isEmpty());
    }

    // Steps "A+" (instance A claims the device) and "B-" (B releases it), in
    // order; then both instances must see the same holder.
    void recordsWhichInstanceHoldsADevice_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("holder"); // "A", "B" or "" for none

        QTest::newRow("never claimed") << "" << "";
        QTest::newRow("claimed") << "A+" << "A";
        QTest::newRow("released") << "A+ A-" << "";
        QTest::newRow("claimed again elsewhere: the newest claim wins") << "A+ B+" << "B";
        QTest::newRow("a stale release leaves the newer claim") << "A+ B+ A-" << "B";
        QTest::newRow("released, then claimed elsewhere") << "A+ A- B+" << "B";
    }

    void recordsWhichInstanceHoldsADevice()
    {
        QFETCH(QString, steps);
        QFETCH(QString, holder);
        const QString device = QStringLiteral("123 456 789");

        // Each step is an instance letter plus + to claim or - to release; e.g. "A+ B+ A-" claims
        // on A, claims on B, then releases on A.
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            RedisBroker &broker = byName(step.at(0));
            if (step.at(1) == QLatin1Char('+'))
                QVERIFY(broker.claimDevice(device));
            else
                broker.releaseDevice(device);
            // One connection answers in order: past the PING, the step is done.
            QCOMPARE(ping(broker), std::optional<bool>(true));
        }
        // The expected holder is the named broker's instance id, or an empty string when no
        // instance should hold the device.
        const QString expected = holder.isEmpty() ? QString() : byName(holder.at(0)).instanceId();
        // Asking both brokers shows the record is kept in Redis, not only in the broker that wrote
        // it.
        QCOMPARE(locate(*alpha, device), expected);
        QCOMPARE(locate(*beta, device), expected);
    }

    void aClaimLastsAsLongAsItsInstanceBeats()
    {
        const QString device = QStringLiteral("987 654 321");
        QVERIFY(beta->claimDevice(device));
        QCOMPARE(ping(*beta), std::optional<bool>(true));

        // Well past its lifetime, renewed by the heartbeat.
        QTest::qWait(3 * quickTiming().claimLifetimeMs);
        QCOMPARE(locate(*alpha, device), beta->instanceId());

        // An instance that dies releases nothing: the record stays until it expires.
        beta.reset();
        // Right after beta is gone the record still names it, so the wait below shows expiry
        // rather than removal at shutdown.
        QCOMPARE(locate(*alpha, device), QStringLiteral("instance-b"));
        // Polled for up to three lifetimes until the record has expired and locate answers with an
        // empty id.
        QTRY_COMPARE_WITH_TIMEOUT(locate(*alpha, device), QString(), 3 * quickTiming().claimLifetimeMs);
    }

    void messagesReachTheirInstanceOnly_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("refused"); // sent straight through Redis, past the broker's own check

        // The explicit length of 10 keeps the leading zero byte and what follows it, which a plain
        // C-string constructor would cut off at the zero.
        QByteArray binary("\x00\xff{\"type\":", 10);
        QTest::newRow("small, binary") << binary << false;
        // maxMessageBytes itself must be delivered, and one byte more must be refused.
        QTest::newRow("the largest") << QByteArray(RedisBroker::maxMessageBytes, 'x') << false;
        QTest::newRow("one byte too large") << QByteArray(RedisBroker::maxMessageBytes + 1, '{') << true;
    }

    void messagesReachTheirInstanceOnly()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, refused);
        QSignalSpy atAlpha(alpha.get(), &RedisBroker::messageArrived);
        QSignalSpy atBeta(beta.get(), &RedisBroker::messageArrived);
        QSignalSpy betaAvailability(beta.get(), &RedisBroker::availabilityChanged);

        // alpha's publish refuses the oversize message, so it goes to beta's channel by a raw
        // PUBLISH; the 1 shows one subscriber received it, and refusedMessages shows beta dropped
        // it.
        if (refused) {
            QVERIFY(!alpha->publish(beta->instanceId(), message));
            const QByteArray channel = "corvane:instance:" + beta->instanceId().toLatin1();
            QCOMPARE(redis.command({"PUBLISH", channel, message}).toLongLong(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(beta->refusedMessages(), 1, 5000);
            // A normal message sent afterwards must still arrive, showing that the refusal left
            // beta's subscription working.
            message = "after the refused one";
        }
        std::optional<bool> delivered;
        QVERIFY(alpha->publish(beta->instanceId(), message, [&delivered](bool ok) { delivered = ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(atBeta.size(), 1, 5000);
        QCOMPARE(digest(atBeta.first().first().toByteArray()), digest(message));
        QCOMPARE(delivered, std::optional<bool>(true));
        // A further 200 ms gives a stray or duplicate delivery time to reach the spies before they
        // are checked.
        QTest::qWait(200);
        QVERIFY(atAlpha.isEmpty());
        QCOMPARE(atBeta.size(), 1);
        QVERIFY(betaAvailability.isEmpty());
    }

    void refusesWhatCannotBeSent()
    {
        std::optional<bool> delivered;
        // publish accepts the message, but no broker listens as instance-gone, so the callback
        // reports false.
        QVERIFY(alpha->publish(QStringLiteral("instance-gone"), "hello", [&delivered](bool ok) { delivered = ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(delivered, std::optional<bool>(false), 5000);
        // An empty message, an empty target, and an empty or overlong device id are each refused
        // at once with false.
        QVERIFY(!alpha->publish(beta->instanceId(), QByteArray()));
        QVERIFY(!alpha->publish(QString(), "hello"));
        QVERIFY(!alpha->claimDevice(QString()));
        // maxIdLength + 1 characters is the shortest id that must be refused.
        QVERIFY(!alpha->claimDevice(QString(RedisBroker::maxIdLength + 1, QLatin1Char('1'))));
    }

    void comesBackAfterRedisWentAway_data()
    {
        QTest::addColumn<bool>("frozen"); // paused with its connections open, rather than stopped

        QTest::newRow("stopped and started empty") << false;
        QTest::newRow("frozen and thawed") << true;
    }

    void comesBackAfterRedisWentAway()
    {
        QFETCH(bool, frozen);
        const QString device = QStringLiteral("111 222 333");
        QVERIFY(alpha->claimDevice(device));
        QCOMPARE(ping(*alpha), std::optional<bool>(true));
        QSignalSpy availability(alpha.get(), &RedisBroker::availabilityChanged);
        QSignalSpy atAlpha(alpha.get(), &RedisBroker::messageArrived);

        // pause leaves the connections open but unanswered; stop closes them, and the Redis
        // started again afterwards is empty.
        if (frozen)
            redis.pause();
        else
            redis.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!availability.isEmpty(), 5000);
        QCOMPARE(availability.first().first().toBool(), false);
        QVERIFY(!alpha->isReachable());
        QCOMPARE(ping(*alpha), std::optional<bool>(false));
        QVERIFY(!alpha->lastError().isEmpty());

        if (frozen)
            redis.resume();
        else
            QVERIFY2(redis.start(), qPrintable(redis.lastError()));
        // Both brokers are waited for because beta lost Redis too, although only alpha's signal is
        // watched.
        QTRY_VERIFY_WITH_TIMEOUT(alpha->isReachable() && beta->isReachable(), 10000);
        QCOMPARE(availability.last().first().toBool(), true);
        QCOMPARE(ping(*alpha), std::optional<bool>(true));

        // What alpha holds is recorded again, even in a Redis that lost everything.
        QCOMPARE(locate(*beta, device), alpha->instanceId());
        // And its channel carries messages again.
        QVERIFY(beta->publish(alpha->instanceId(), "back"));
        // This arrives only if alpha subscribed to its own channel again after reconnecting.
        QTRY_COMPARE_WITH_TIMEOUT(atAlpha.size(), 1, 5000);
        QCOMPARE(atAlpha.first().first().toByteArray(), QByteArray("back"));
    }
};

QTEST_GUILESS_MAIN(TstServerBroker)
#include "tst_server_broker.moc"
