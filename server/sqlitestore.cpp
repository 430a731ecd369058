#include "sqlitestore.h"

#include "sqlstatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace mirel::server {

SqliteStore::SqliteStore(QString path)
    : SqlStore(SqlDialect::sqlite()), path(std::move(path))
{
}

SqliteStore::~SqliteStore()
{
    SqliteStore::close();
}

void SqliteStore::restrictToOwner() const
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile database(path);
    if (!database.exists() && database.open(QIODevice::WriteOnly, ownerOnly))
        database.close();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix))
            QFile::setPermissions(path + suffix, ownerOnly);
    }
}

bool SqliteStore::open(QString *errorText)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *errorText = QStringLiteral("Cannot create the database folder %1.").arg(info.absolutePath());
        return false;
    }
    // SQLite gives its -wal and -shm files the database file's mode, so the
    // database is made owner-only before SQLite first opens it.
    restrictToOwner();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *errorText = db.lastError().text();
            return false;
        }
    }
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                               "PRAGMA synchronous=NORMAL"}) {
        if (!SqlStatement(connectionName, QString::fromLatin1(pragma)).ok()) {
            *errorText = QStringLiteral("Cannot configure the database (%1).").arg(QString::fromLatin1(pragma));
            return false;
        }
    }
    restrictToOwner(); // journal files an older build left readable
    return migrate(errorText);
}

std::optional<int> SqliteStore::lockedSchemaVersion()
{
    // One server owns a SQLite file: the transaction is lock enough.
    SqlStatement version(connectionName, QStringLiteral("PRAGMA user_version"));
    if (!version.ok() || !version.query().next())
        return std::nullopt;
    return version.query().value(0).toInt();
}

bool SqliteStore::writeSchemaVersion(int version)
{
    // PRAGMA takes no bound values; the number comes from this code, not from input.
    return SqlStatement(connectionName, QStringLiteral("PRAGMA user_version = %1").arg(version)).ok();
}

void SqliteStore::close()
{
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    SqlStore::close();
}

} // namespace mirel::server
