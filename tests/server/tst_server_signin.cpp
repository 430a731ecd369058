// Sign-in and account creation hash passwords on worker threads: the server
// keeps answering other requests meanwhile, survives clients that leave
// mid-hash, bounds the work it queues, and parallel guesses at one e-mail
// do not slip past its failure limit.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonDocument>
#include <QList>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

constexpr int kEmailFailureLimit = 3;

// One HTTP request on a connection of its own, so that many can be in
// flight at once and any can be dropped half-way.
class RawExchange
{
public:
    RawExchange(quint16 port, const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.write(method + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size())
                       + "\r\n\r\n" + payload);
    }

    // Hands the request to the server, then drops the connection.
    bool sendAndLeave()
    {
        if (!socket.waitForConnected(5000))
            return false;
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(5000))
                return false;
        }
        socket.abort();
        return true;
    }

    bool isAnswered() const
    {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end >= 0 && received.size() - end - 4 >= header("Content-Length").toLongLong();
    }
    int status() const { return received.mid(9, 3).toInt(); }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : received.left(received.indexOf("\r\n\r\n")).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object(); }

private:
    QTcpSocket socket;
    QByteArray received;
};

using Exchanges = std::vector<std::unique_ptr<RawExchange>>;

QJsonObject credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

Exchanges postInParallel(quint16 port, const QString &path, const QList<QJsonObject> &bodies)
{
    Exchanges exchanges;
    for (const QJsonObject &body : bodies)
        exchanges.push_back(std::make_unique<RawExchange>(port, "POST", path, body));
    return exchanges;
}

int answered(const Exchanges &exchanges)
{
    return int(std::count_if(exchanges.begin(), exchanges.end(), [](const auto &e) { return e->isAnswered(); }));
}

QList<int> statuses(const Exchanges &exchanges)
{
    QList<int> result;
    for (const auto &exchange : exchanges)
        result << exchange->status();
    return result;
}

} // namespace

class TstServerSignIn : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    std::unique_ptr<HttpClient> http;

    void expectServing()
    {
        QVERIFY(server.isRunning());
        QCOMPARE(http->get(QStringLiteral("/api/app/version")).status, 200);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Many failures from loopback here; only the per-e-mail limit is under test.
        server.setConfig({{QStringLiteral("login_failure_limit"), kEmailFailureLimit},
                            {QStringLiteral("login_address_failure_limit"), 1000}});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
        QCOMPARE(http->post(QStringLiteral("/api/auth/register"),
                              credentials(QStringLiteral("dora@example.com"), QStringLiteral("dora's password"))).status,
                 201);
    }

    void clientsLeavingMidHashLeaveTheServerServing()
    {
        const auto before = server.output().count("Sign-in failed.");
        constexpr int leavers = 8;
        for (int i = 0; i < leavers; ++i) {
            RawExchange exchange(server.port(), "POST", QStringLiteral("/api/auth/login"),
                                 credentials(QStringLiteral("leaver%1@example.com").arg(i), QStringLiteral("guess")));
            QVERIFY(exchange.sendAndLeave());
        }
        // Every check finishes after its client has gone; the answers have nowhere to go.
        QTRY_COMPARE_WITH_TIMEOUT(server.output().count("Sign-in failed.") - before, leavers, 10000);
        expectServing();
        QCOMPARE(http->post(QStringLiteral("/api/auth/login"),
                              credentials(QStringLiteral("dora@example.com"), QStringLiteral("dora's password"))).status,
                 200);
    }

    void otherRequestsAreAnsweredWhileSignInsHash()
    {
        QList<QJsonObject> bodies;
        for (int i = 0; i < 12; ++i)
            bodies << credentials(QStringLiteral("busy%1@example.com").arg(i), QStringLiteral("guess"));
        const Exchanges signIns = postInParallel(server.port(), QStringLiteral("/api/auth/login"), bodies);
        // Once one sign-in is answered the server has surely read the others.
        QTRY_VERIFY_WITH_TIMEOUT(answered(signIns) > 0, 10000);
        RawExchange version(server.port(), "GET", QStringLiteral("/api/app/version"));
        QTRY_VERIFY_WITH_TIMEOUT(version.isAnswered() || answered(signIns) == int(signIns.size()), 10000);
        QVERIFY(version.isAnswered());
        QCOMPARE(version.status(), 200);
        const int waiting = int(signIns.size()) - answered(signIns);
        QVERIFY2(waiting >= 2, qPrintable(QStringLiteral("only %1 sign-ins still hashing").arg(waiting)));
        QTRY_COMPARE_WITH_TIMEOUT(answered(signIns), int(signIns.size()), 10000);
        QCOMPARE(statuses(signIns), QList<int>(signIns.size(), 401));
    }

    void parallelGuessesAtOneEmailStayWithinItsLimit()
    {
        QList<QJsonObject> guesses;
        for (int i = 0; i < 8; ++i)
            guesses << credentials(QStringLiteral("dora@example.com"), QStringLiteral("guess %1").arg(i));
        const Exchanges exchanges = postInParallel(server.port(), QStringLiteral("/api/auth/login"), guesses);
        QTRY_COMPARE_WITH_TIMEOUT(answered(exchanges), int(exchanges.size()), 10000);
        const QList<int> answers = statuses(exchanges);
        QVERIFY2(answers.count(401) >= 1 && answers.count(401) <= kEmailFailureLimit,
                 qPrintable(QStringLiteral("%1 guesses were checked").arg(answers.count(401))));
        QCOMPARE(answers.count(401) + answers.count(429), answers.size());
        for (const auto &exchange : exchanges) {
            if (exchange->status() == 429)
                QVERIFY(exchange->header("Retry-After").toInt() >= 1);
        }
    }

    void queuedHashingIsBounded()
    {
        // More registrations at once than the server queues hashing for.
        QList<QJsonObject> bodies;
        for (int i = 0; i < 40; ++i)
            bodies << credentials(QStringLiteral("flood%1@example.com").arg(i), QStringLiteral("long enough"));
        const Exchanges exchanges = postInParallel(server.port(), QStringLiteral("/api/auth/register"), bodies);
        QTRY_COMPARE_WITH_TIMEOUT(answered(exchanges), int(exchanges.size()), 30000);
        const QList<int> answers = statuses(exchanges);
        QCOMPARE(answers.count(201) + answers.count(503), answers.size());
        QVERIFY2(answers.count(201) >= 32, qPrintable(QStringLiteral("%1 created").arg(answers.count(201))));
        QVERIFY(answers.count(503) >= 1);
        for (const auto &exchange : exchanges) {
            if (exchange->status() != 503)
                continue;
            QCOMPARE(exchange->header("Retry-After"), QByteArray("1"));
            QVERIFY(exchange->json().value(QStringLiteral("error")).toString().contains(QStringLiteral("busy")));
        }
        expectServing();
    }

    void cleanupTestCase()
    {
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstServerSignIn)
#include "tst_server_signin.moc"
