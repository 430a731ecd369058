// The server's connections, seen from raw sockets: bodies over the limit are
// refused before they are read, stalled connections are closed on their
// deadlines, and the open connections are capped per address and in total.
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using mirel::testsupport::ServerProcess;

namespace {

// One mebibyte, 1048576 bytes: the size of each piece written in the body test and the unit of its
// limits, so 200 * kMiB equals the 209715200 declared in its first row.
constexpr qint64 kMiB = 1024 * 1024;
// A complete request with no body; the empty line after Host ends the header, so the server can
// answer it at once. It is also the idle-after-an-answer row.
const QByteArray kVersionRequest = "GET /api/app/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One client connection, optionally from another loopback address.
class RawConnection
{
public:
    // Binding to the given loopback address before connecting makes the server see that address as
    // the peer, which the per-address cap rows depend on. A failed connect is not reported here;
    // callers see it through isOpen or a status of 0.
    RawConnection(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
    {
        tcp.bind(QHostAddress(from));
        tcp.connectToHost(QHostAddress::LocalHost, port);
        tcp.waitForConnected(5000);
    }

    QTcpSocket &socket() { return tcp; }
    // Only ConnectedState counts, so a socket still connecting, already closed or never connected
    // reads as not open.
    bool isOpen() const { return tcp.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes) { tcp.write(bytes); tcp.flush(); }
    // Everything received so far, waiting for the first bytes at most waitMs.
    QByteArray received(int waitMs = 5000)
    {
        // Waits only while nothing at all has been received; once bytes are buffered a call
        // returns them at once, and a waitMs of 0 only picks up what is already there.
        if (receivedBytes.isEmpty() && tcp.bytesAvailable() == 0)
            tcp.waitForReadyRead(waitMs);
        // Bytes accumulate across calls, together with whatever waitClosed read.
        receivedBytes += tcp.readAll();
        return receivedBytes;
    }
    // The status of the answer to an app version request on this connection.
    int versionStatus()
    {
        send(kVersionRequest);
        const QByteArray answer = received();
        // Cleared so the next versionStatus sees only its own answer; this relies on the status
        // line arriving in the first read.
        receivedBytes.clear();
        // The three characters after the 9-byte prefix: HTTP/1.1 200 OK gives 200; an empty or
        // other answer gives 0, which fails any comparison with a real status.
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }
    bool waitClosed(int ms)
    {
        // Polls under the event loop and reads on each round, so an answer sent just before the
        // close is kept for received(); true once the socket leaves ConnectedState within ms.
        return QTest::qWaitFor([this]() {
            receivedBytes += tcp.readAll();
            return !isOpen();
        }, ms);
    }

private:
    QTcpSocket tcp;
    QByteArray receivedBytes;
};

} // namespace

// The single server process is shared by every test; the small limits set in initTestCase are what
// the deadline and cap tests count against.
class TstServerConnections : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;

    // A fresh connection still answered with 200 shows the server kept serving after refusing a
    // client.
    void expectAlive()
    {
        RawConnection probe(server.port());
        QCOMPARE(probe.versionStatus(), 200);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Header deadline 1 s, idle deadline 2 s, 3 connections per address and 5 in total: the
        // stalled rows wait up to 8 s, past both deadlines, and the cap rows open exactly 3 and 5
        // connections.
        server.setConfig({{QStringLiteral("header_timeout_seconds"), 1},
                            {QStringLiteral("idle_timeout_seconds"), 2},
                            {QStringLiteral("max_connections_per_address"), 3},
                            {QStringLiteral("max_connections"), 5}});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
    }

    void hugeBodiesAreRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("chunked");
        const QByteArray start = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        QTest::newRow("200 MiB declared") << start + "Content-Length: 209715200\r\n\r\n" << false;
        QTest::newRow("chunked, no length") << start + "Transfer-Encoding: chunked\r\n\r\n" << true;
    }

    void hugeBodiesAreRefusedUnread()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, chunked);
        RawConnection client(server.port());
        client.send(header);
        // A chunk size line of hex 100000 is 1048576 bytes, so each chunked piece is one
        // well-formed chunk of exactly kMiB; otherwise a piece is plain body bytes.
        const QByteArray piece = chunked ? "100000\r\n" + QByteArray(kMiB, 'x') + "\r\n" : QByteArray(kMiB, 'x');
        qint64 sent = 0;
        qint64 peak = server.residentBytes();
        QElapsedTimer elapsed;
        elapsed.start();
        while (sent < 200 * kMiB && client.isOpen() && elapsed.elapsed() < 30000) {
            // At most about 4 MiB stays queued in the client; sent counts pieces handed to the
            // socket, not bytes the server read.
            if (client.socket().bytesToWrite() < 4 * kMiB) {
                client.socket().write(piece);
                sent += kMiB;
            }
            // The short wait lets queued bytes drain and spaces the memory samples.
            client.socket().waitForBytesWritten(20);
            peak = std::max(peak, server.residentBytes());
        }
        // sent only reaches 200 MiB when the connection stayed open until the whole body had been
        // written.
        QVERIFY2(sent < 200 * kMiB, "the server took the whole body");
        // Half the body's size: a server buffering the body would pass it long before the end.
        QVERIFY2(peak < 100 * kMiB, qPrintable(QStringLiteral("server grew to %1 MiB").arg(peak / kMiB)));
        const QByteArray answer = client.received(1000);
        // The peer may see its connection reset before it reads the answer.
        QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 413"), answer.left(100).constData());
        expectAlive();
    }

    void stalledConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<QByteArray>("answer");
        // An empty expected answer matches whatever was received, since every array starts with an
        // empty one; this row only requires the close.
        QTest::newRow("nothing sent") << QByteArray() << false << QByteArray();
        QTest::newRow("header begun") << QByteArray("GET /api/app/version HTTP/1.1\r\nHos") << false
                                      << QByteArray("HTTP/1.1 408");
        // The field value never ends, so only a deadline counted from the header's start, not from
        // the last byte, can close it.
        QTest::newRow("header trickled") << QByteArray("GET /api/app/version HTTP/1.1\r\nX-Slow: ") << true
                                         << QByteArray("HTTP/1.1 408");
        QTest::newRow("idle after an answer") << kVersionRequest << false << QByteArray("HTTP/1.1 200");
    }

    void stalledConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, trickle);
        QFETCH(QByteArray, answer);
        RawConnection client(server.port());
        QVERIFY(client.isOpen());
        client.send(sent);
        // A byte every 300 ms keeps the connection from ever being idle.
        QElapsedTimer elapsed;
        elapsed.start();
        // Stops once the server closes or after 8 s, far past the 1 s header deadline.
        while (trickle && client.isOpen() && elapsed.elapsed() < 8000) {
            client.send("a");
            QTest::qWait(300);
        }
        QVERIFY2(client.waitClosed(8000), "the server kept the connection");
        // No wait here: waitClosed already gathered whatever the server sent.
        QVERIFY(client.received(0).startsWith(answer));
    }

    void openConnectionsAreCapped_data()
    {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("refusedFrom");
        QTest::addColumn<QString>("acceptedFrom");
        // Per address: three from one address; another address still gets in.
        QTest::newRow("per address") << QStringList{QStringLiteral("127.0.0.11"), QStringLiteral("127.0.0.11"),
                                                    QStringLiteral("127.0.0.11")}
                                     << QStringLiteral("127.0.0.11") << QStringLiteral("127.0.0.12");
        // In total: five from several addresses; nobody else gets in.
        QTest::newRow("in total") << QStringList{QStringLiteral("127.0.0.21"), QStringLiteral("127.0.0.21"),
                                                 QStringLiteral("127.0.0.22"), QStringLiteral("127.0.0.22"),
                                                 QStringLiteral("127.0.0.23")}
                                  << QStringLiteral("127.0.0.24") << QString();
    }

    void openConnectionsAreCapped()
    {
        QFETCH(QStringList, opened);
        QFETCH(QString, refusedFrom);
        QFETCH(QString, acceptedFrom);
        // Each connection stays open until its pointer is reset or the test ends.
        std::vector<std::unique_ptr<RawConnection>> open;
        for (const QString &from : opened) {
            open.push_back(std::make_unique<RawConnection>(server.port(), from));
            // Each one is served before the next opens, so the server has counted it when the
            // refused one arrives.
            QCOMPARE(open.back()->versionStatus(), 200);
        }
        RawConnection refused(server.port(), refusedFrom);
        QVERIFY(refused.received().startsWith("HTTP/1.1 503"));
        QVERIFY(refused.waitClosed(5000));
        QVERIFY(server.output().contains("Connection refused"));
        if (!acceptedFrom.isEmpty()) {
            RawConnection accepted(server.port(), acceptedFrom);
            QCOMPARE(accepted.versionStatus(), 200);
        }
        // A closed connection frees its place.
        open.front().reset();
        const QString from = opened.front();
        // Retries new connections from the same address until one is served, since the server may
        // take a moment to see the close; each attempt's temporary closes at the end of its
        // expression.
        QVERIFY(QTest::qWaitFor([&]() { return RawConnection(server.port(), from).versionStatus() == 200; }, 5000));
    }

    void cleanupTestCase()
    {
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstServerConnections)
#include "tst_server_connections.moc"
