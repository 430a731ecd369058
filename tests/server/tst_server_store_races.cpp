// Two server instances on one database, as two stores (two connections) on
// two threads calling at the same moment, round after round: what one
// instance alone could keep in order must hold in the database itself. Run
// on PostgreSQL, which several instances share, and on SQLite for the same
// rules through its single writer.
#include "storebackends.h"
#include "storefactory.h"

#include <QTest>

#include <array>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

using mirel::server::DeviceRecord;
using mirel::server::IStore;
using mirel::server::SessionRecord;
using mirel::servertest::StoreBackends;

namespace {

constexpr int rounds = 25;

using Call = std::function<IStore::Result(IStore &store, int side, int round)>;

struct Racer {
    QString openError;
    std::vector<IStore::Result> results;
};

// Each side opens its own store on database, then both make their call of
// each round together.
std::array<Racer, 2> race(const QString &database, const Call &call)
{
    std::barrier together(2);
    std::array<Racer, 2> racers;
    const auto run = [&](int side) {
        const auto store = mirel::server::createStore(database);
        if (!store->open(&racers[side].openError)) {
            together.arrive_and_drop();
            return;
        }
        for (int round = 0; round < rounds; ++round) {
            together.arrive_and_wait();
            racers[side].results.push_back(call(*store, side, round));
        }
        store->close();
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    return racers;
}

// The round's winner: the one side whose call gave Ok while the other's gave
// Conflict; -1 for any other outcome.
int winner(const std::array<Racer, 2> &racers, int round)
{
    const IStore::Result a = racers[0].results.at(round);
    const IStore::Result b = racers[1].results.at(round);
    if (a == IStore::Result::Ok && b == IStore::Result::Conflict)
        return 0;
    if (a == IStore::Result::Conflict && b == IStore::Result::Ok)
        return 1;
    return -1;
}

QString deviceId(int round, int side = 0)
{
    return QStringLiteral("%1 000 %2").arg(100 + side).arg(round, 3, 10, QLatin1Char('0'));
}

SessionRecord pendingRequest(const QString &id, const QString &hostId, const QString &viewerId, const QDateTime &at)
{
    SessionRecord record;
    record.id = id;
    record.hostDeviceId = hostId;
    record.viewerDeviceId = viewerId;
    record.state = QStringLiteral("pending");
    record.createdAt = at;
    return record;
}

} // namespace

class TstServerStoreRaces : public QObject
{
    Q_OBJECT

private:
    StoreBackends backends;

    // Runs the race and checks each round had exactly one winner; returns
    // the winners, empty when the test failed.
    std::vector<int> winners(const QString &database, const Call &call)
    {
        const auto racers = race(database, call);
        for (const Racer &racer : racers) {
            if (!racer.openError.isEmpty())
                QTest::qFail(qPrintable(racer.openError), __FILE__, __LINE__);
            if (racer.results.size() != size_t(rounds))
                return {};
        }
        std::vector<int> won;
        for (int round = 0; round < rounds; ++round) {
            won.push_back(winner(racers, round));
            if (won.back() < 0) {
                QTest::qFail(qPrintable(QStringLiteral("round %1: results %2 and %3")
                                            .arg(round)
                                            .arg(int(racers[0].results.at(round)))
                                            .arg(int(racers[1].results.at(round)))),
                             __FILE__, __LINE__);
                return {};
            }
        }
        return won;
    }

private Q_SLOTS:
    void cleanupTestCase() { backends.stop(); }

    void instancesStartTogether_data() { StoreBackends::addPostgresRow(); }
    void instancesStartTogether()
    {
        // Both open a new database at once: one migrates, the other waits and
        // finds the schema done.
        const QString database = backends.freshDatabase();
        if (database.isEmpty())
            return;
        const auto racers = race(database, [](IStore &, int, int) { return IStore::Result::Ok; });
        for (const Racer &racer : racers)
            QVERIFY2(racer.openError.isEmpty(), qPrintable(racer.openError));
    }

    void firstKeyIsPinnedOnce_data() { StoreBackends::addRows(); }
    void firstKeyIsPinnedOnce()
    {
        QString database;
        const auto store = backends.freshStore(&database);
        if (!store)
            return;
        const auto keyOf = [](int side, int round) { return QStringLiteral("key-%1-%2").arg(side).arg(round).toLatin1(); };
        const auto won = winners(database, [&keyOf](IStore &racer, int side, int round) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            return racer.registerDevice({deviceId(round), keyOf(side, round), {}, {}, now, now});
        });
        if (won.empty())
            return;
        for (int round = 0; round < rounds; ++round) {
            bool failed = true;
            const auto device = store->device(deviceId(round), &failed);
            QVERIFY(!failed && device);
            QCOMPARE(device->publicKey, keyOf(won.at(round), round));
        }
    }

    void oneTimeCodeGoesToOneDevice_data() { StoreBackends::addRows(); }
    void oneTimeCodeGoesToOneDevice()
    {
        QString database;
        const auto store = backends.freshStore(&database);
        if (!store)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side)
                QCOMPARE(store->registerDevice({deviceId(round, side), "key", {}, {}, now, now}), IStore::Result::Ok);
        }
        const auto codeOf = [](int round) { return QStringLiteral("CODE%1").arg(round, 2, 10, QLatin1Char('0')); };
        const auto won = winners(database, [&](IStore &racer, int side, int round) {
            return racer.replaceOneTimeCode(deviceId(round, side), codeOf(round), now.addSecs(600));
        });
        if (won.empty())
            return;
        for (int round = 0; round < rounds; ++round) {
            bool failed = true;
            QCOMPARE(store->deviceForOneTimeCode(codeOf(round), now, &failed).value_or(QString()),
                     deviceId(round, won.at(round)));
        }
    }

    void pendingRequestIsAnsweredOnce_data() { StoreBackends::addRows(); }
    void pendingRequestIsAnsweredOnce()
    {
        // The host accepts on one instance while the viewer withdraws on
        // another: the request ends one way only.
        QString database;
        const auto store = backends.freshStore(&database);
        if (!store)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int side = 0; side < 2; ++side)
            QCOMPARE(store->registerDevice({deviceId(0, side), "key", {}, {}, now, now}), IStore::Result::Ok);
        const auto sessionId = [](int round) { return QStringLiteral("request-%1").arg(round); };
        for (int round = 0; round < rounds; ++round) {
            QCOMPARE(store->insertSession(pendingRequest(sessionId(round), deviceId(0, 0), deviceId(0, 1), now)),
                     IStore::Result::Ok);
        }
        const auto won = winners(database, [&](IStore &racer, int side, int round) {
            return side == 0 ? racer.activateSession(sessionId(round), {}, now)
                             : racer.withdrawSession(sessionId(round), now);
        });
        if (won.empty())
            return;
        for (int round = 0; round < rounds; ++round) {
            bool failed = true;
            QCOMPARE(store->session(sessionId(round), &failed)->state,
                     won.at(round) == 0 ? QStringLiteral("active") : QStringLiteral("withdrawn"));
        }
    }

    void codeAdmitsOnePendingRequest_data() { StoreBackends::addRows(); }
    void codeAdmitsOnePendingRequest()
    {
        // Two viewers ask by the same code on two instances at once: one
        // request waits for the host, the other is refused.
        QString database;
        const auto store = backends.freshStore(&database);
        if (!store)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int side = 0; side < 3; ++side)
            QCOMPARE(store->registerDevice({deviceId(0, side), "key", {}, {}, now, now}), IStore::Result::Ok);
        const auto request = [&now](int side, int round) {
            SessionRecord record = pendingRequest(QStringLiteral("request-%1-%2").arg(round).arg(side), deviceId(0, 2),
                                                  deviceId(0, side), now);
            record.requestCodeDigest = QStringLiteral("code-%1").arg(round);
            return record;
        };
        const auto won = winners(database, [&request](IStore &racer, int side, int round) {
            return racer.insertSession(request(side, round));
        });
        if (won.empty())
            return;
        // Answered, the code takes a new request; requests by ID never collide.
        for (int round = 0; round < rounds; ++round) {
            QCOMPARE(store->rejectSession(request(won.at(round), round).id, {}, now), IStore::Result::Ok);
            QCOMPARE(store->insertSession(request(1 - won.at(round), round)), IStore::Result::Ok);
        }
        for (const QString &id : {QStringLiteral("by-id-1"), QStringLiteral("by-id-2")}) {
            SessionRecord byId = request(0, 0);
            byId.id = id;
            byId.requestCodeDigest.clear();
            QCOMPARE(store->insertSession(byId), IStore::Result::Ok);
        }
    }
};

QTEST_GUILESS_MAIN(TstServerStoreRaces)
#include "tst_server_store_races.moc"
