#include "postgresstore.h"

#include "sqlstatement.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace mirel::server {
namespace {

const QString scheme = QStringLiteral("postgresql");
constexpr int defaultPort = 5432;
constexpr int connectTimeoutSeconds = 10;
constexpr int statementTimeoutSeconds = 30;
// Any number, the same in every instance: it names the lock that keeps two
// instances from migrating the schema at once.
constexpr qint64 migrationLockKey = 0x636f7276616e65; // "corvane"

QString databaseName(const QUrl &url)
{
    return url.path().mid(1); // the path without its leading slash
}

} // namespace

PostgresStore::PostgresStore(const QString &url)
    : SqlStore(SqlDialect::postgres()), url(url, QUrl::StrictMode)
{
}

PostgresStore::~PostgresStore()
{
    PostgresStore::close();
}

bool PostgresStore::isPostgresUrl(const QString &database)
{
    return database.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive);
}

QString PostgresStore::displayUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A query could carry a password too (libpq reads ?password=).
    return parsed.isValid() ? parsed.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
                            : QStringLiteral("(a malformed PostgreSQL URL)");
}

bool PostgresStore::open(QString *errorText)
{
    const QString name = databaseName(url);
    if (!url.isValid() || url.userName().isEmpty() || url.host().isEmpty() || name.isEmpty()
        || name.contains(QLatin1Char('/')) || url.hasQuery() || url.hasFragment()) {
        *errorText = QStringLiteral("The PostgreSQL database must be given as "
                                    "postgresql://user[:password]@host[:port]/dbname, not %1.")
                         .arg(displayUrl(url.toString()));
        return false;
    }
    const QString where = displayUrl(url.toString());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid()) {
            *errorText = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed.");
            return false;
        }
        db.setHostName(url.host());
        db.setPort(url.port(defaultPort));
        db.setDatabaseName(name);
        db.setUserName(url.userName());
        db.setPassword(url.password());
        // Notices (a table that exists already) stay out of the server's log;
        // no statement holds the server's event loop longer than the timeout.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=corvane-server;"
                                            "options='-c client_min_messages=warning -c statement_timeout=%2s'")
                                 .arg(connectTimeoutSeconds)
                                 .arg(statementTimeoutSeconds));
        if (!db.open()) {
            *errorText = QStringLiteral("Cannot connect to the PostgreSQL database %1: %2")
                             .arg(where, db.lastError().databaseText().trimmed());
            return false;
        }
    }
    return migrate(errorText);
}

std::optional<int> PostgresStore::lockedSchemaVersion()
{
    // The lock lasts until the migration transaction ends; an instance that
    // waited for it then reads the version the first one wrote.
    if (!SqlStatement(connectionName, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {migrationLockKey}).ok()
        || !SqlStatement(connectionName,
                         QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))
                .ok())
        return std::nullopt;
    SqlStatement version(connectionName, QStringLiteral("SELECT version FROM schema_version"));
    if (!version.ok())
        return std::nullopt;
    return version.query().next() ? version.query().value(0).toInt() : 0;
}

bool PostgresStore::writeSchemaVersion(int version)
{
    SqlStatement update(connectionName, QStringLiteral("UPDATE schema_version SET version = ?"), {version});
    if (!update.ok())
        return false;
    return update.rowsAffected() == 1
           || SqlStatement(connectionName, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"),
                           {version})
                  .ok();
}

} // namespace mirel::server
