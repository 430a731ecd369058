/*
 * Picks the store implementation from the --database value: a PostgresStore when
 * PostgresStore::isPostgresUrl accepts it, a SqliteStore otherwise, and gives the log form of that
 * value by the same test.
 */
#include "storefactory.h"

#include "postgresstore.h"
#include "sqlitestore.h"

namespace mirel::server {

std::unique_ptr<IStore> createStore(const QString &database)
{
    if (PostgresStore::isPostgresUrl(database))
        return std::make_unique<PostgresStore>(database);
    return std::make_unique<SqliteStore>(database);
}

QString databaseForLog(const QString &database)
{
    return PostgresStore::isPostgresUrl(database) ? PostgresStore::displayUrl(database) : database;
}

} // namespace mirel::server
