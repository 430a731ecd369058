// Request framing ahead of the HTTP server: limits are found from the header
// alone, and the same bytes give the same answer however they are split.
#include "httprequestframer.h"

#include <QTest>

using mirel::server::HttpRequestFramer;
using Verdict = HttpRequestFramer::Verdict;

// Registering Verdict as a metatype lets it be a column of the data table.
Q_DECLARE_METATYPE(HttpRequestFramer::Verdict)

class TstServerFramer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<int>("completed");
        const QByteArray post = "POST /api/auth/login HTTP/1.1\r\nHost: a\r\n";
        const QByteArray chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
        // Three requests back to back: a GET, a POST whose 3-byte body is abc, and a GET after a
        // stray CRLF whose lines end in bare LF; all three must count.
        QTest::newRow("pipelined") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n" + post
                                                 + "Content-Length: 3\r\n\r\nabc\r\nGET / HTTP/1.1\n\n")
                                   << Verdict::Fine << 3;
        QTest::newRow("body at the limit, not yet sent") << post + "Content-Length: 65536\r\n\r\n" << Verdict::Fine << 0;
        QTest::newRow("body over the limit") << post + "Content-Length: 65537\r\n\r\n" << Verdict::BodyTooLarge << 0;
        // Twenty digits do not fit a 64-bit length, so the row expects malformed rather than too
        // large.
        QTest::newRow("absurd length") << post + "Content-Length: 99999999999999999999\r\n\r\n" << Verdict::Malformed << 0;
        QTest::newRow("negative length") << post + "Content-Length: -1\r\n\r\n" << Verdict::Malformed << 0;
        QTest::newRow("two lengths") << post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n" << Verdict::Malformed << 0;
        QTest::newRow("chunked") << chunked + "3;ext=1\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n" << Verdict::Fine << 1;
        // 0x8000 is 32768 bytes, sent in full; the next size line, 0x8001, would bring the total
        // to 65537, one past 65536, so it is refused on the size line before any of its data.
        QTest::newRow("chunks over the limit") << chunked + "8000\r\n" + QByteArray(0x8000, 'x') + "\r\n8001\r\n"
                                               << Verdict::BodyTooLarge << 0;
        QTest::newRow("chunk size not hex") << chunked + "zz\r\n" << Verdict::Malformed << 0;
        QTest::newRow("chunk size endless") << chunked + QByteArray(2000, '0') << Verdict::Malformed << 0;
        QTest::newRow("length unknowable") << post + "Transfer-Encoding: gzip\r\n\r\n" << Verdict::Malformed << 0;
        QTest::newRow("header over the limit") << post + "X-Big: " + QByteArray(16 * 1024, 'x') << Verdict::HeaderTooLarge << 0;
        QTest::newRow("field without a colon") << post + "Nonsense\r\n\r\n" << Verdict::Malformed << 0;
        // The bytes after the header are a WebSocket frame, not a next request, so none is counted
        // as completed.
        QTest::newRow("websocket upgrade") << QByteArray("GET /ws/signaling HTTP/1.1\r\nUpgrade: websocket\r\n"
                                                         "Connection: Upgrade\r\n\r\n\x81\x85")
                                           << Verdict::Upgrade << 0;
    }

    void framing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Verdict, verdict);
        QFETCH(int, completed);
        // Built from {}; the rows expect the framer then to allow bodies of 65536 bytes and to
        // refuse a 16 KiB header field.
        HttpRequestFramer whole({});
        QCOMPARE(whole.feed(bytes), verdict);
        QCOMPARE(whole.completedRequests(), completed);

        HttpRequestFramer byteByByte({});
        Verdict seen = Verdict::Fine;
        // Feeding stops at the first verdict other than Fine, so the split run must reach the same
        // verdict as the whole run and have completed as many requests by then.
        for (qsizetype i = 0; i < bytes.size() && seen == Verdict::Fine; ++i)
            seen = byteByByte.feed(QByteArrayView(bytes).sliced(i, 1));
        QCOMPARE(seen, verdict);
        QCOMPARE(byteByByte.completedRequests(), completed);
    }
};

QTEST_GUILESS_MAIN(TstServerFramer)
#include "tst_server_framer.moc"
