/*
 * Gives each store test a new database on the backend named by the current data row, then opens a
 * store on it or runs a statement on it past the store. Database names come from a counter, so
 * each call to freshDatabase gets a name not used before by this object. The PostgreSQL process is
 * started the first time a postgresql row needs it, and the outcome is kept for all later rows.
 * Every problem is reported through QTest as a skip or a failure together with an empty or null
 * return, so the calling test function must return as soon as it gets one.
 */
#include "storebackends.h"

#include "postgresstore.h"
#include "storefactory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <QTest>

namespace mirel::servertest {

void StoreBackends::addRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void StoreBackends::addPostgresRow()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

QString StoreBackends::freshDatabase()
{
    // The pre-increment makes the first name store_1; SQLite rows use the name as a file in the
    // temporary folder, PostgreSQL rows as a database name.
    const QString name = QStringLiteral("store_%1").arg(++created);
    if (QLatin1String(QTest::currentDataTag()) == QLatin1String("sqlite"))
        return files.filePath(name + QStringLiteral(".sqlite"));
    // The start is tried once per object: after a failed start, every later postgresql row skips
    // with the same saved reason.
    if (!postgresTried) {
        postgresTried = true;
        postgresStarted = postgres.start(&postgresMissing);
    }
    if (!postgresStarted) {
        const QString reason = QStringLiteral("PostgreSQL cannot run here: ") + postgresMissing;
        QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
        return {};
    }
    // Checked on every call because the server can stop after a good start; that is a failure, not
    // a skip.
    if (!postgres.isRunning()) {
        QTest::qFail("The test's PostgreSQL server has stopped.", __FILE__, __LINE__);
        return {};
    }
    QString whyNot;
    if (!postgres.createDatabase(name, &whyNot)) {
        QTest::qFail(qPrintable(QStringLiteral("Cannot create a database: ") + whyNot), __FILE__, __LINE__);
        return {};
    }
    return postgres.url(name);
}

std::unique_ptr<server::IStore> StoreBackends::open(const QString &database)
{
    auto store = server::createStore(database);
    QString error;
    if (!store->open(&error)) {
        QTest::qFail(qPrintable(QStringLiteral("The store did not open: ") + error), __FILE__, __LINE__);
        return nullptr;
    }
    return store;
}

bool StoreBackends::execute(const QString &database, const QString &sql)
{
    if (server::PostgresStore::isPostgresUrl(database)) {
        QString whyNot;
        // The URL path without its leading slash is the database name, e.g. a path of /store_3
        // gives store_3.
        const bool done = postgres.execute(QUrl(database).path().mid(1), sql, &whyNot);
        if (!done)
            QTest::qFail(qPrintable(whyNot), __FILE__, __LINE__);
        return done;
    }
    // The inner scope destroys the QSqlDatabase handle before removeDatabase runs, so the
    // connection is no longer in use when it is removed and the fixed name is free for the next
    // call.
    const QString connection = QStringLiteral("backends-direct");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(database);
        done = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(connection);
    if (!done)
        QTest::qFail(qPrintable(QStringLiteral("Cannot run on the SQLite file: ") + sql), __FILE__, __LINE__);
    return done;
}

std::unique_ptr<server::IStore> StoreBackends::freshStore(QString *database)
{
    const QString location = freshDatabase();
    if (database)
        *database = location;
    return location.isEmpty() ? nullptr : open(location);
}

} // namespace mirel::servertest
