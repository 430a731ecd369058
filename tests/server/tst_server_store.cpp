// The store on both of its databases, a SQLite file and a PostgreSQL server
// the test starts: the key pin, session transitions, session peers, one-time
// codes, accounts, foreign keys and the schema version. Then the SQLite
// file's own pragmas, permissions and first-schema migration, and which
// store a --database value picks.
#include "postgresstore.h"
#include "serversettings.h"
#include "sqlitestore.h"
#include "storebackends.h"
#include "storefactory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using mirel::server::DeviceRecord;
using mirel::server::IStore;
using mirel::server::PeerRecord;
using mirel::server::SessionRecord;
using mirel::server::PostgresStore;
using mirel::server::SqliteStore;
using mirel::servertest::StoreBackends;

class TstServerStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    StoreBackends backends;
    QString path() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    static QVariant pragma(const QString &file, const QString &name)
    {
        QVariant value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA ") + name);
            if (q.next())
                value = q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return value;
    }

    static SessionRecord session(const QString &id, const QString &host, const QString &viewer)
    {
        SessionRecord r;
        r.id = id;
        r.hostDeviceId = host;
        r.viewerDeviceId = viewer;
        r.state = QStringLiteral("pending");
        r.createdAt = QDateTime::currentDateTimeUtc();
        return r;
    }

    static bool registerDevices(IStore &store, const QStringList &ids)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString &id : ids) {
            if (store.registerDevice({id, id.toLatin1(), QStringLiteral("Name ") + id.right(1), {}, now, now})
                != IStore::Result::Ok)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void cleanupTestCase() { backends.stop(); }

    void schemaAndPragmas()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        store.close();
        QCOMPARE(pragma(path(), QStringLiteral("user_version")).toInt(), SqliteStore::schemaVersion);
        QCOMPARE(pragma(path(), QStringLiteral("journal_mode")).toString(), QStringLiteral("wal"));
    }

    void databaseFilesAreOwnerOnly()
    {
        // An older database left readable is tightened, journal files too.
        const QString file = dir.filePath(QStringLiteral("owner-only.sqlite"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QFile::setPermissions(file, QFileDevice::Permissions(0x6644));
        SqliteStore store(file);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QCOMPARE(store.registerDevice({QStringLiteral("123 456 789"), QByteArray(72, 'k'), QString(), QString(),
                                       QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()}),
                 IStore::Result::Ok);
        const auto everyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                              | QFileDevice::WriteOther;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QVERIFY2(QFile::exists(file + suffix), qPrintable(suffix));
            QCOMPARE(QFileInfo(file + suffix).permissions() & everyone, QFileDevice::Permissions());
        }
        store.close();
    }

    void firstKeyIsPinned_data() { StoreBackends::addRows(); }
    void firstKeyIsPinned()
    {
        const auto opened = backends.freshStore();
        if (!opened)
            return;
        IStore &store = *opened;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(store.registerDevice({QStringLiteral("111 222 333"), "key-one", QStringLiteral("A"), QStringLiteral("W"), now, now}),
                 IStore::Result::Ok);
        QCOMPARE(store.registerDevice({QStringLiteral("111 222 333"), "key-two", QStringLiteral("B"), QStringLiteral("W"), now, now}),
                 IStore::Result::Conflict);
        QCOMPARE(store.registerDevice({QStringLiteral("111 222 333"), "key-one", QStringLiteral("Renamed"), QStringLiteral("W2"), now, now}),
                 IStore::Result::Ok);
        bool failed = true;
        const auto device = store.device(QStringLiteral("111 222 333"), &failed);
        QVERIFY(!failed && device);
        QCOMPARE(device->publicKey, QByteArray("key-one"));
        QCOMPARE(device->name, QStringLiteral("Renamed"));
        QCOMPARE(device->os, QStringLiteral("W2"));
        QCOMPARE(store.touchDevice(QStringLiteral("999 999 999"), now), IStore::Result::NotFound);
    }

    void sessionTransitions_data() { StoreBackends::addRows(); }
    void sessionTransitions()
    {
        const auto opened = backends.freshStore();
        if (!opened)
            return;
        IStore &store = *opened;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(registerDevices(store, {QStringLiteral("111 222 333"), QStringLiteral("444 555 666")}));
        // Foreign keys: a session needs both devices.
        QVERIFY(store.insertSession(session(QStringLiteral("s0"), QStringLiteral("111 222 333"), QStringLiteral("000 000 000")))
                != IStore::Result::Ok);
        QCOMPARE(store.insertSession(session(QStringLiteral("s1"), QStringLiteral("111 222 333"), QStringLiteral("444 555 666"))),
                 IStore::Result::Ok);
        QCOMPARE(store.endSession(QStringLiteral("s1"), {}, now), IStore::Result::Conflict);
        QCOMPARE(store.activateSession(QStringLiteral("s1"), {{QStringLiteral("view_screen"), true}}, now), IStore::Result::Ok);
        QCOMPARE(store.activateSession(QStringLiteral("s1"), {}, now), IStore::Result::Conflict);
        QCOMPARE(store.rejectSession(QStringLiteral("s1"), {}, now), IStore::Result::Conflict);
        QCOMPARE(store.activeSessions()->size(), 1);
        QCOMPARE(store.endSession(QStringLiteral("s1"), QStringLiteral("done"), now), IStore::Result::Ok);
        QCOMPARE(store.endSession(QStringLiteral("nope"), {}, now), IStore::Result::NotFound);
        QCOMPARE(store.activeSessions()->size(), 0);

        // Only a pending request can be withdrawn, and only once.
        QCOMPARE(store.insertSession(session(QStringLiteral("s3"), QStringLiteral("111 222 333"), QStringLiteral("444 555 666"))),
                 IStore::Result::Ok);
        QCOMPARE(store.withdrawSession(QStringLiteral("s1"), now), IStore::Result::Conflict);
        QCOMPARE(store.withdrawSession(QStringLiteral("s3"), now), IStore::Result::Ok);
        QCOMPARE(store.withdrawSession(QStringLiteral("s3"), now), IStore::Result::Conflict);
        QCOMPARE(store.activateSession(QStringLiteral("s3"), {}, now), IStore::Result::Conflict);
        QCOMPARE(store.rejectSession(QStringLiteral("s3"), {}, now), IStore::Result::Conflict);
        bool withdrawnFailed = true;
        QCOMPARE(store.session(QStringLiteral("s3"), &withdrawnFailed)->state, QStringLiteral("withdrawn"));

        // Old pending requests expire.
        SessionRecord old = session(QStringLiteral("s2"), QStringLiteral("111 222 333"), QStringLiteral("444 555 666"));
        old.createdAt = now.addSecs(-3600);
        QCOMPARE(store.insertSession(old), IStore::Result::Ok);
        QCOMPARE(store.expirePendingSessions(now.addSecs(-600)), IStore::Result::Ok);
        bool failed = true;
        QCOMPARE(store.session(QStringLiteral("s2"), &failed)->state, QStringLiteral("expired"));
        const auto history = store.sessionsOfDevice(QStringLiteral("444 555 666"), 50);
        QCOMPARE(history->size(), 3);
        QCOMPARE(history->at(0).id, QStringLiteral("s3")); // newest first
        QCOMPARE(history->at(2).id, QStringLiteral("s2"));
    }

    void sessionPeersAreAcceptedPartnersOnce_data() { StoreBackends::addRows(); }
    void sessionPeersAreAcceptedPartnersOnce()
    {
        const auto opened = backends.freshStore();
        if (!opened)
            return;
        IStore &store = *opened;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList ids = {QStringLiteral("100 000 001"), QStringLiteral("100 000 002"),
                                 QStringLiteral("100 000 003"), QStringLiteral("100 000 004"),
                                 QStringLiteral("100 000 005")};
        QVERIFY(registerDevices(store, ids));
        const QString me = ids.at(0);
        // Two accepted sessions with 2 (one ended), one as viewer with 3;
        // 4 only rejected, 5 only pending.
        int n = 0;
        auto add = [&](const QString &host, const QString &viewer) {
            const QString id = QStringLiteral("p%1").arg(++n);
            store.insertSession(session(id, host, viewer));
            return id;
        };
        const QString ended = add(me, ids.at(1));
        store.activateSession(ended, {}, now);
        store.endSession(ended, {}, now);
        store.activateSession(add(ids.at(1), me), {}, now);
        store.activateSession(add(ids.at(2), me), {}, now);
        store.rejectSession(add(me, ids.at(3)), {}, now);
        add(ids.at(4), me);

        const auto peers = store.sessionPeers(me, 50);
        QVERIFY(peers);
        QStringList found;
        for (const PeerRecord &peer : *peers)
            found << peer.publicId + QLatin1Char('=') + peer.name;
        QCOMPARE(found, (QStringList{ids.at(1) + QStringLiteral("=Name 2"), ids.at(2) + QStringLiteral("=Name 3")}));
        QCOMPARE(store.sessionPeers(me, 1)->size(), 1);
        QCOMPARE(store.sessionPeers(ids.at(3), 50)->size(), 0);
    }

    void oneTimeCodes_data() { StoreBackends::addRows(); }
    void oneTimeCodes()
    {
        const auto opened = backends.freshStore();
        if (!opened)
            return;
        IStore &store = *opened;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(registerDevices(store, {QStringLiteral("111 222 333"), QStringLiteral("444 555 666")}));
        bool failed = true;
        QCOMPARE(store.replaceOneTimeCode(QStringLiteral("111 222 333"), QStringLiteral("ABCDEF"), now.addSecs(600)),
                 IStore::Result::Ok);
        QCOMPARE(store.deviceForOneTimeCode(QStringLiteral("ABCDEF"), now, &failed).value_or(QString()),
                 QStringLiteral("111 222 333"));
        QCOMPARE(store.replaceOneTimeCode(QStringLiteral("111 222 333"), QStringLiteral("GHJKLM"), now.addSecs(600)),
                 IStore::Result::Ok);
        QVERIFY(!store.deviceForOneTimeCode(QStringLiteral("ABCDEF"), now, &failed));
        QVERIFY(!store.deviceForOneTimeCode(QStringLiteral("GHJKLM"), now.addSecs(601), &failed));
        // Another device cannot take a code in use.
        QCOMPARE(store.replaceOneTimeCode(QStringLiteral("444 555 666"), QStringLiteral("GHJKLM"), now.addSecs(600)),
                 IStore::Result::Conflict);
    }

    void accountsAndTokens_data() { StoreBackends::addRows(); }
    void accountsAndTokens()
    {
        const auto opened = backends.freshStore();
        if (!opened)
            return;
        IStore &store = *opened;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qint64 id = 0;
        QCOMPARE(store.insertAccount(QStringLiteral("Ann@Example.com"), QStringLiteral("$argon2id$x"), now, &id), IStore::Result::Ok);
        qint64 other = 0;
        QCOMPARE(store.insertAccount(QStringLiteral("ann@example.COM"), QStringLiteral("$argon2id$y"), now, &other),
                 IStore::Result::Conflict);
        QCOMPARE(store.insertToken(QStringLiteral("digest"), id, now, now.addDays(1)), IStore::Result::Ok);
        bool failed = true;
        QCOMPARE(store.accountForToken(QStringLiteral("digest"), now, &failed)->email, QStringLiteral("Ann@Example.com"));
        QVERIFY(!store.accountForToken(QStringLiteral("digest"), now.addDays(2), &failed)); // expired
        QVERIFY(!store.accountForToken(QStringLiteral("other"), now, &failed));
    }

    void firstSchemaIsMigratedWithItsSessions()
    {
        // A database as the first server version left it.
        const QString file = dir.filePath(QStringLiteral("v1.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *sql : {
                     "CREATE TABLE devices (public_id TEXT PRIMARY KEY, public_key BLOB NOT NULL,"
                     " name TEXT NOT NULL DEFAULT '', os TEXT NOT NULL DEFAULT '', registered_at TEXT NOT NULL,"
                     " last_seen_at TEXT NOT NULL)",
                     "CREATE TABLE sessions (id TEXT PRIMARY KEY,"
                     " host_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                     " viewer_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                     " viewer_account_id TEXT NOT NULL DEFAULT '', host_device_name TEXT NOT NULL DEFAULT '',"
                     " viewer_device_name TEXT NOT NULL DEFAULT '', requested_permissions TEXT NOT NULL DEFAULT '{}',"
                     " granted_permissions TEXT NOT NULL DEFAULT '{}',"
                     " state TEXT NOT NULL CHECK (state IN ('pending','active','rejected','ended','expired')),"
                     " reason TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, accepted_at TEXT, ended_at TEXT)",
                     "INSERT INTO devices VALUES ('111 111 111', x'01', 'H', '', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
                     "INSERT INTO devices VALUES ('222 222 222', x'02', 'V', '', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
                     // Same creation time: the rowid keeps "b" the newer.
                     "INSERT INTO sessions (id, host_device_id, viewer_device_id, state, reason, created_at)"
                     " VALUES ('a', '111 111 111', '222 222 222', 'ended', 'done', '2024-01-01T00:00:00.000Z')",
                     "INSERT INTO sessions (id, host_device_id, viewer_device_id, state, created_at)"
                     " VALUES ('b', '111 111 111', '222 222 222', 'pending', '2024-01-01T00:00:00.000Z')",
                     "PRAGMA user_version = 1"})
                QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));

        SqliteStore store(file);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        const auto history = store.sessionsOfDevice(QStringLiteral("222 222 222"), 50);
        QVERIFY(history);
        QCOMPARE(history->size(), 2);
        QCOMPARE(history->at(0).id, QStringLiteral("b"));
        QCOMPARE(history->at(1).reason, QStringLiteral("done"));
        QCOMPARE(store.withdrawSession(QStringLiteral("b"), QDateTime::currentDateTimeUtc()), IStore::Result::Ok);
        // Foreign keys still hold on the rebuilt table.
        QVERIFY(store.insertSession(session(QStringLiteral("c"), QStringLiteral("111 111 111"), QStringLiteral("999 999 999")))
                != IStore::Result::Ok);
        store.close();
        QCOMPARE(pragma(file, QStringLiteral("user_version")).toInt(), SqliteStore::schemaVersion);
    }

    void newerSchemaIsRefused_data()
    {
        QTest::addColumn<QString>("bump");
        QTest::newRow("sqlite") << QStringLiteral("PRAGMA user_version = 99");
        QTest::newRow("postgresql") << QStringLiteral("UPDATE schema_version SET version = 99");
    }
    void newerSchemaIsRefused()
    {
        QFETCH(QString, bump);
        QString database;
        if (!backends.freshStore(&database) || !backends.execute(database, bump))
            return;
        auto store = mirel::server::createStore(database);
        QString error;
        QVERIFY(!store->open(&error));
        QVERIFY2(error.contains(QStringLiteral("99")), qPrintable(error));
    }

    void databaseValuePicksTheStore_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("logged");
        QTest::newRow("file") << QStringLiteral("/srv/corvane.sqlite") << false << QStringLiteral("/srv/corvane.sqlite");
        QTest::newRow("file named like a scheme") << QStringLiteral("postgresql.sqlite") << false
                                                  << QStringLiteral("postgresql.sqlite");
        QTest::newRow("url") << QStringLiteral("postgresql://corvane:s3cret@db.example:6432/corvane") << true
                             << QStringLiteral("postgresql://corvane@db.example:6432/corvane");
        QTest::newRow("url without password") << QStringLiteral("postgresql://corvane@db.example/corvane") << true
                                              << QStringLiteral("postgresql://corvane@db.example/corvane");
    }
    void databaseValuePicksTheStore()
    {
        QFETCH(QString, database);
        QFETCH(bool, postgres);
        QFETCH(QString, logged);
        const auto store = mirel::server::createStore(database);
        QCOMPARE(dynamic_cast<PostgresStore *>(store.get()) != nullptr, postgres);
        QCOMPARE(mirel::server::databaseForLog(database), logged);
    }

    void databaseSettingComesFromConfigUnlessGiven_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("database");
        const QString url = QStringLiteral("postgresql://corvane@db.example/corvane");
        QTest::newRow("config only") << QStringList() << url;
        QTest::newRow("command line wins") << QStringList{QStringLiteral("--database"), QStringLiteral("/srv/c.sqlite")}
                                           << QStringLiteral("/srv/c.sqlite");
    }
    void databaseSettingComesFromConfigUnlessGiven()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, database);
        QFile config(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("{\"database\": \" postgresql://corvane@db.example/corvane \"}");
        config.close();
        mirel::server::ServerSettings settings;
        const QStringList line = QStringList{QStringLiteral("corvane-server"), QStringLiteral("--config"),
                                             config.fileName()}
                                 + arguments;
        QCOMPARE(mirel::server::parseCommandLine(line, &settings), std::nullopt);
        QCOMPARE(settings.databasePath, database);
    }

    void unusablePostgresIsNamedWithoutItsPassword_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTcpServer probe; // a port that nothing listens on once the probe is gone
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        QTest::newRow("nothing listening")
            << QStringLiteral("postgresql://corvane:s3cret@127.0.0.1:%1/corvane").arg(closedPort)
            << QStringLiteral("Cannot connect to the PostgreSQL database postgresql://corvane@127.0.0.1:%1/corvane")
                   .arg(closedPort);
        QTest::newRow("no database name") << QStringLiteral("postgresql://corvane:s3cret@127.0.0.1:5432/")
                                          << QStringLiteral("postgresql://user[:password]@host[:port]/dbname");
        QTest::newRow("no user") << QStringLiteral("postgresql://127.0.0.1:5432/corvane?password=s3cret")
                                 << QStringLiteral("postgresql://user[:password]@host[:port]/dbname");
    }
    void unusablePostgresIsNamedWithoutItsPassword()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        PostgresStore store(url);
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("s3cret")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstServerStore)
#include "tst_server_store.moc"
