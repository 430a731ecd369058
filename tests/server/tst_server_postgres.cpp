// The real corvane-server on PostgreSQL: two instances on one database share
// devices and one-time codes, the log never shows the database password, and
// a database that cannot be reached stops the start with a clear message.
#include "postgresprocess.h"
#include "serverprocess.h"
#include "servertestkit.h"

#include <QTcpServer>
#include <QTest>

using mirel::servertest::HttpClient;
using mirel::servertest::HttpResult;
using mirel::servertest::PostgresProcess;
using mirel::servertest::SignalingPeer;
using mirel::servertest::TestDevice;
using mirel::testsupport::ServerProcess;

class TstServerPostgres : public QObject
{
    Q_OBJECT

private:
    PostgresProcess postgres;

private Q_SLOTS:
    void twoServersShareOneDatabase()
    {
        QString whyNot;
        if (!postgres.start(&whyNot))
            QSKIP(qPrintable(QStringLiteral("PostgreSQL cannot run here: ") + whyNot));
        QVERIFY2(postgres.createDatabase(QStringLiteral("shared"), &whyNot), qPrintable(whyNot));
        ServerProcess first;
        ServerProcess second;
        for (ServerProcess *server : {&first, &second}) {
            server->setExtraArguments({QStringLiteral("--database"), postgres.url(QStringLiteral("shared"))});
            QVERIFY2(server->start(), qPrintable(server->lastError()));
            QVERIFY(server->output().contains("postgresql://corvane@127.0.0.1"));
            QVERIFY2(!server->output().contains(postgres.password().toUtf8()), "the password was logged");
        }
        HttpClient viaFirst(first.baseUrl());
        HttpClient viaSecond(second.baseUrl());
        const TestDevice host = TestDevice::create(QStringLiteral("Host"));
        const TestDevice viewer = TestDevice::create(QStringLiteral("Viewer"));
        QVERIFY(viaFirst.registerDevice(host));
        QVERIFY(viaSecond.registerDevice(viewer));

        // A code the second instance gives out finds the host through the first.
        const HttpResult code = viaSecond.post(QStringLiteral("/api/devices/one-time-code"),
                                               {{QStringLiteral("public_device_id"), host.publicId}}, host);
        QCOMPARE(code.status, 200);
        SignalingPeer hostLink(host);
        QVERIFY(hostLink.open(first.signalingUrl(host.publicId)));
        const HttpResult request = viaFirst.post(QStringLiteral("/api/sessions/request"),
                                                 {{QStringLiteral("viewer_device_id"), viewer.publicId},
                                                  {QStringLiteral("target"), code.json.value(QStringLiteral("code"))}},
                                                 viewer);
        QCOMPARE(request.status, 200);
        QVERIFY(hostLink.waitFor(QStringLiteral("incoming_request")));
        hostLink.close();
        QVERIFY(first.stop());
        QVERIFY(second.stop());
    }

    void unreachableDatabaseStopsTheStart()
    {
        QTcpServer probe; // a port nothing listens on once the probe is gone
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        ServerProcess refused;
        refused.setExtraArguments(
            {QStringLiteral("--database"), QStringLiteral("postgresql://corvane:s3cret@127.0.0.1:%1/corvane").arg(closedPort)});
        QVERIFY(!refused.start(5000));
        QVERIFY(QTest::qWaitFor([&refused]() { return !refused.isRunning(); }, 15000));
        QVERIFY2(refused.output().contains("Server failed to start.")
                     && refused.output().contains("Cannot connect to the PostgreSQL database"),
                 refused.output().constData());
        QVERIFY2(!refused.output().contains("s3cret"), refused.output().constData());
    }
};

QTEST_GUILESS_MAIN(TstServerPostgres)
#include "tst_server_postgres.moc"
