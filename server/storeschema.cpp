#include "storeschema.h"

namespace mirel::server {
namespace {

const QString firstSessionStates = QStringLiteral("('pending','active','rejected','ended','expired')");
// Version 2: a viewer may withdraw its pending request.
const QString sessionStates = QStringLiteral("('pending','active','rejected','withdrawn','ended','expired')");

QString sessionsTable(const QString &name, const QString &states, const SqlDialect &dialect)
{
    QString columns = QStringLiteral(
        " id TEXT PRIMARY KEY,"
        " host_device_id TEXT NOT NULL REFERENCES devices(public_id),"
        " viewer_device_id TEXT NOT NULL REFERENCES devices(public_id),"
        " viewer_account_id TEXT NOT NULL DEFAULT '',"
        " host_device_name TEXT NOT NULL DEFAULT '',"
        " viewer_device_name TEXT NOT NULL DEFAULT '',"
        " requested_permissions TEXT NOT NULL DEFAULT '{}',"
        " granted_permissions TEXT NOT NULL DEFAULT '{}',"
        " state TEXT NOT NULL CHECK (state IN %1),"
        " reason TEXT NOT NULL DEFAULT '',"
        " created_at TEXT NOT NULL,"
        " accepted_at TEXT,"
        " ended_at TEXT").arg(states);
    if (!dialect.insertionOrderColumn.isEmpty())
        columns += QStringLiteral(", ") + dialect.insertionOrderColumn;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns);
}

const QStringList sessionIndexes = {
    QStringLiteral("CREATE INDEX sessions_host ON sessions(host_device_id, created_at)"),
    QStringLiteral("CREATE INDEX sessions_viewer ON sessions(viewer_device_id, created_at)"),
    QStringLiteral("CREATE INDEX sessions_state ON sessions(state)"),
};

// Times are ISO 8601 text in UTC with milliseconds, in both databases: their
// fixed width makes text order time order, and every statement stays shared.
QStringList firstVersion(const SqlDialect &dialect)
{
    return QStringList{
               QStringLiteral("CREATE TABLE devices ("
                              " public_id TEXT PRIMARY KEY,"
                              " public_key %1 NOT NULL,"
                              " name TEXT NOT NULL DEFAULT '',"
                              " os TEXT NOT NULL DEFAULT '',"
                              " registered_at TEXT NOT NULL,"
                              " last_seen_at TEXT NOT NULL)").arg(dialect.binaryType),
               // The primary key keeps a code to one device across every
               // server instance on the database; a new code replaces the old.
               QStringLiteral("CREATE TABLE one_time_codes ("
                              " code TEXT PRIMARY KEY,"
                              " device_id TEXT NOT NULL UNIQUE REFERENCES devices(public_id) ON DELETE CASCADE,"
                              " expires_at TEXT NOT NULL)"),
               sessionsTable(QStringLiteral("sessions"), firstSessionStates, dialect),
           }
           + sessionIndexes
           + QStringList{
               QStringLiteral("CREATE TABLE accounts ("
                              " %1,"
                              " email TEXT NOT NULL,"
                              " email_key TEXT NOT NULL UNIQUE,"
                              " password_hash TEXT NOT NULL,"
                              " created_at TEXT NOT NULL)").arg(dialect.generatedIdColumn),
               QStringLiteral("CREATE TABLE tokens ("
                              " digest TEXT PRIMARY KEY,"
                              " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
                              " created_at TEXT NOT NULL,"
                              " expires_at TEXT NOT NULL)"),
           };
}

QStringList withdrawnState(const SqlDialect &dialect)
{
    if (dialect.engine == SqlDialect::Engine::Postgres) {
        // A column CHECK constraint is named <table>_<column>_check.
        return {QStringLiteral("ALTER TABLE sessions DROP CONSTRAINT sessions_state_check,"
                               " ADD CONSTRAINT sessions_state_check CHECK (state IN %1)").arg(sessionStates)};
    }
    // SQLite cannot widen a CHECK constraint, so the table is rebuilt with its
    // rows (and rowids, which order the history) kept.
    return QStringList{
               sessionsTable(QStringLiteral("sessions_v2"), sessionStates, dialect),
               QStringLiteral("INSERT INTO sessions_v2 (rowid, id, host_device_id, viewer_device_id,"
                              " viewer_account_id, host_device_name, viewer_device_name, requested_permissions,"
                              " granted_permissions, state, reason, created_at, accepted_at, ended_at)"
                              " SELECT rowid, id, host_device_id, viewer_device_id, viewer_account_id,"
                              " host_device_name, viewer_device_name, requested_permissions, granted_permissions,"
                              " state, reason, created_at, accepted_at, ended_at FROM sessions"),
               QStringLiteral("DROP TABLE sessions"),
               QStringLiteral("ALTER TABLE sessions_v2 RENAME TO sessions"),
           }
           + sessionIndexes;
}

// Version 3: one pending request per one-time code and host, held by the
// database so that two instances taking the same code at once cannot both
// file one. Requests by ID leave the column NULL, which the index does not compare.
QStringList pendingRequestPerCode()
{
    return {QStringLiteral("ALTER TABLE sessions ADD COLUMN request_code_digest TEXT"),
            QStringLiteral("CREATE UNIQUE INDEX sessions_pending_code ON sessions(request_code_digest, host_device_id)"
                           " WHERE state = 'pending'")};
}

} // namespace

QList<QStringList> storeMigrations(const SqlDialect &dialect)
{
    return {firstVersion(dialect), withdrawnState(dialect), pendingRequestPerCode()};
}

} // namespace mirel::server
