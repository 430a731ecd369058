// The server behind its own TLS: it answers HTTPS and WSS on its one port,
// gives a plain or stalled connection nothing, and does not start on files it
// cannot use.
#include "serverprocess.h"
#include "testcertificates.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using mirel::testsupport::ServerProcess;
using mirel::testsupport::TestCertificates;

namespace {

const QByteArray kVersionRequest = "GET /api/app/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

QSslConfiguration trusting(const QString &authorityFile)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorityFile);
    return configuration;
}

// Polls for up to ms milliseconds and returns true once the socket is unconnected. Each pass reads
// and drops whatever has arrived, so buffered bytes do not hold up the check.
bool waitClosed(QAbstractSocket &socket, int ms)
{
    return QTest::qWaitFor([&socket]() {
        socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, ms);
}

} // namespace

class TstServerTls : public QObject
{
    Q_OBJECT

private:
    // Holds the generated certificate files. unusableFilesStopTheStart finds server.key and
    // server.pem in it by name.
    QTemporaryDir folder;
    TestCertificates files;
    ServerProcess server;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        files = TestCertificates::create(folder.path(), &error);
        QVERIFY2(files.isValid(), qPrintable(error));
        // The handshake's deadline is the header's; idle is far longer, so
        // only the handshake deadline can close a stalled handshake in time.
        server.setConfig({{QStringLiteral("header_timeout_seconds"), 1},
                          {QStringLiteral("idle_timeout_seconds"), 60}});
        // TLS must be set before start, so the one port speaks HTTPS and WSS from its first
        // connection.
        server.setTls(files.certificateFile, files.keyFile);
        QVERIFY2(server.start(), qPrintable(server.lastError()));
    }

    void answersHttpsAndWss()
    {
        QSslSocket https;
        https.setSslConfiguration(trusting(files.authorityFile));
        https.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY2(https.waitForEncrypted(5000), qPrintable(https.errorString()));
        https.write(kVersionRequest);
        QVERIFY(https.waitForReadyRead(5000));
        QVERIFY(https.readAll().startsWith("HTTP/1.1 200"));

        QWebSocket wss;
        wss.setSslConfiguration(trusting(files.authorityFile));
        wss.open(server.signalingUrl(QStringLiteral("123456789")));
        QVERIFY(QTest::qWaitFor([&wss]() { return wss.state() == QAbstractSocket::ConnectedState; }, 5000));
        // Once TLS is set, even an empty device ID yields a wss URL, so clients are given the
        // encrypted scheme.
        QCOMPARE(server.signalingUrl(QString()).scheme(), QStringLiteral("wss"));
    }

    void plainAndStalledConnectionsGetNothing_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("trickle");
        // Each row sends its bytes once after connecting. Only the trickled row then keeps
        // writing.
        QTest::newRow("plain HTTP") << kVersionRequest << false;
        QTest::newRow("handshake trickled") << QByteArray("\x16\x03\x01\x02\x00\x01", 6) << true;
        QTest::newRow("nothing sent") << QByteArray() << false;
    }

    void plainAndStalledConnectionsGetNothing()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, trickle);
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(tcp.waitForConnected(5000));
        tcp.write(sent);
        QByteArray received;
        QElapsedTimer elapsed;
        elapsed.start();
        // Writes one byte every 300 ms for up to 8 s while the link stays open. Bytes keep
        // arriving well inside the 60 s idle limit, so only the 1 s handshake deadline can end the
        // connection before the loop does.
        while (trickle && tcp.state() == QAbstractSocket::ConnectedState && elapsed.elapsed() < 8000) {
            tcp.write("a");
            QTest::qWait(300);
            received += tcp.readAll();
        }
        QVERIFY2(waitClosed(tcp, 8000), "the server kept the connection");
        // Whatever was read before the close must not contain an HTTP answer. The first 100 bytes
        // are shown on failure.
        QVERIFY2(!received.contains("HTTP/1.1"), received.left(100).constData());
    }

    void unusableFilesStopTheStart_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        // File names are relative to the temporary folder; missing.pem is never created there.
        QTest::newRow("no certificate file") << QStringLiteral("missing.pem") << QStringLiteral("server.key")
                                             << QStringLiteral("Cannot open");
        QTest::newRow("key as certificate") << QStringLiteral("server.key") << QStringLiteral("server.key")
                                            << QStringLiteral("holds no PEM certificate");
        QTest::newRow("certificate as key") << QStringLiteral("server.pem") << QStringLiteral("server.pem")
                                            << QStringLiteral("holds no PEM private key");
    }

    void unusableFilesStopTheStart()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, reason);
        ServerProcess refused;
        refused.setTls(folder.filePath(certificate), folder.filePath(key));
        // start() must report failure within 5 s. The next line then waits for the process to
        // exit, so its output is complete before it is searched.
        QVERIFY(!refused.start(5000));
        QVERIFY(QTest::qWaitFor([&refused]() { return !refused.isRunning(); }, 5000));
        // Both the generic start failure line and the row's specific reason must appear in the
        // process output.
        QVERIFY2(refused.output().contains("Server failed to start.") && refused.output().contains(reason.toUtf8()),
                 refused.output().constData());
    }
};

QTEST_GUILESS_MAIN(TstServerTls)
#include "tst_server_tls.moc"
