// The SQLite store on a real database file: schema and pragmas, the key pin,
// session transitions, one-time codes, foreign keys and reopening.
#include "sqlitestore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using mirel::server::DeviceRecord;
using mirel::server::IStore;
using mirel::server::SessionRecord;
using mirel::server::SqliteStore;

class TstServerStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }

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

private Q_SLOTS:
    void schemaAndPragmas()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        store.close();
        QCOMPARE(pragma(path(), QStringLiteral("user_version")).toInt(), SqliteStore::schemaVersion);
        QCOMPARE(pragma(path(), QStringLiteral("journal_mode")).toString(), QStringLiteral("wal"));
    }

    void firstKeyIsPinned()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY(store.open(&error));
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

    void sessionTransitions()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY(store.open(&error));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(store.registerDevice({QStringLiteral("444 555 666"), "key", {}, {}, now, now}), IStore::Result::Ok);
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

        // Old pending requests expire.
        SessionRecord old = session(QStringLiteral("s2"), QStringLiteral("111 222 333"), QStringLiteral("444 555 666"));
        old.createdAt = now.addSecs(-3600);
        QCOMPARE(store.insertSession(old), IStore::Result::Ok);
        QCOMPARE(store.expirePendingSessions(now.addSecs(-600)), IStore::Result::Ok);
        bool failed = true;
        QCOMPARE(store.session(QStringLiteral("s2"), &failed)->state, QStringLiteral("expired"));
        const auto history = store.sessionsOfDevice(QStringLiteral("444 555 666"), 50);
        QCOMPARE(history->size(), 2);
        QCOMPARE(history->first().id, QStringLiteral("s1")); // newest first
    }

    void oneTimeCodes()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY(store.open(&error));
        const QDateTime now = QDateTime::currentDateTimeUtc();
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

    void accountsAndTokens()
    {
        SqliteStore store(path());
        QString error;
        QVERIFY(store.open(&error));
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

    void newerSchemaIsRefused()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bump"));
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 99"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bump"));
        SqliteStore store(path());
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY(error.contains(QStringLiteral("99")));
    }
};

QTEST_GUILESS_MAIN(TstServerStore)
#include "tst_server_store.moc"
