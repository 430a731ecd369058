#include "sqlitestore.h"

#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace mirel::server {
namespace {

// Migrations, in order; entry i brings the schema from version i to i + 1.
const QList<QStringList> &migrations()
{
    static const QList<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE devices ("
                           " public_id TEXT PRIMARY KEY,"
                           " public_key BLOB NOT NULL,"
                           " name TEXT NOT NULL DEFAULT '',"
                           " os TEXT NOT NULL DEFAULT '',"
                           " registered_at TEXT NOT NULL,"
                           " last_seen_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE one_time_codes ("
                           " code TEXT PRIMARY KEY,"
                           " device_id TEXT NOT NULL UNIQUE REFERENCES devices(public_id) ON DELETE CASCADE,"
                           " expires_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE sessions ("
                           " id TEXT PRIMARY KEY,"
                           " host_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                           " viewer_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                           " viewer_account_id TEXT NOT NULL DEFAULT '',"
                           " host_device_name TEXT NOT NULL DEFAULT '',"
                           " viewer_device_name TEXT NOT NULL DEFAULT '',"
                           " requested_permissions TEXT NOT NULL DEFAULT '{}',"
                           " granted_permissions TEXT NOT NULL DEFAULT '{}',"
                           " state TEXT NOT NULL CHECK (state IN ('pending','active','rejected','ended','expired')),"
                           " reason TEXT NOT NULL DEFAULT '',"
                           " created_at TEXT NOT NULL,"
                           " accepted_at TEXT,"
                           " ended_at TEXT)"),
            QStringLiteral("CREATE INDEX sessions_host ON sessions(host_device_id, created_at)"),
            QStringLiteral("CREATE INDEX sessions_viewer ON sessions(viewer_device_id, created_at)"),
            QStringLiteral("CREATE INDEX sessions_state ON sessions(state)"),
            QStringLiteral("CREATE TABLE accounts ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " email TEXT NOT NULL,"
                           " email_key TEXT NOT NULL UNIQUE,"
                           " password_hash TEXT NOT NULL,"
                           " created_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE tokens ("
                           " digest TEXT PRIMARY KEY,"
                           " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
                           " created_at TEXT NOT NULL,"
                           " expires_at TEXT NOT NULL)"),
        },
        {
            // A viewer may withdraw its pending request: SQLite cannot widen a
            // CHECK constraint, so the table is rebuilt with its rows (and
            // rowids, which order the history) kept.
            QStringLiteral("CREATE TABLE sessions_v2 ("
                           " id TEXT PRIMARY KEY,"
                           " host_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                           " viewer_device_id TEXT NOT NULL REFERENCES devices(public_id),"
                           " viewer_account_id TEXT NOT NULL DEFAULT '',"
                           " host_device_name TEXT NOT NULL DEFAULT '',"
                           " viewer_device_name TEXT NOT NULL DEFAULT '',"
                           " requested_permissions TEXT NOT NULL DEFAULT '{}',"
                           " granted_permissions TEXT NOT NULL DEFAULT '{}',"
                           " state TEXT NOT NULL CHECK (state IN"
                           " ('pending','active','rejected','withdrawn','ended','expired')),"
                           " reason TEXT NOT NULL DEFAULT '',"
                           " created_at TEXT NOT NULL,"
                           " accepted_at TEXT,"
                           " ended_at TEXT)"),
            QStringLiteral("INSERT INTO sessions_v2 (rowid, id, host_device_id, viewer_device_id,"
                           " viewer_account_id, host_device_name, viewer_device_name, requested_permissions,"
                           " granted_permissions, state, reason, created_at, accepted_at, ended_at)"
                           " SELECT rowid, id, host_device_id, viewer_device_id, viewer_account_id,"
                           " host_device_name, viewer_device_name, requested_permissions, granted_permissions,"
                           " state, reason, created_at, accepted_at, ended_at FROM sessions"),
            QStringLiteral("DROP TABLE sessions"),
            QStringLiteral("ALTER TABLE sessions_v2 RENAME TO sessions"),
            QStringLiteral("CREATE INDEX sessions_host ON sessions(host_device_id, created_at)"),
            QStringLiteral("CREATE INDEX sessions_viewer ON sessions(viewer_device_id, created_at)"),
            QStringLiteral("CREATE INDEX sessions_state ON sessions(state)"),
        },
    };
    return steps;
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QVariant optionalTime(const QDateTime &time)
{
    return time.isValid() ? QVariant(timeText(time)) : QVariant(); // invalid binds as NULL
}

QDateTime parseTime(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString emailKey(const QString &email)
{
    return email.trimmed().toLower();
}

// A prepared statement with bound values; logs and reports failure.
class Statement
{
public:
    Statement(const QString &connection, const QString &sql, const QVariantList &values = {})
        : prepared(QSqlDatabase::database(connection, false))
    {
        succeeded = prepared.prepare(sql);
        if (succeeded) {
            for (const QVariant &value : values) {
                // A null QString would bind as NULL; texts are never NULL here.
                const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
                prepared.addBindValue(nullText ? QVariant(QStringLiteral("")) : value);
            }
            succeeded = prepared.exec();
        }
        if (!succeeded)
            log::error(QStringLiteral("storage"), QStringLiteral("Database statement failed."),
                       {{QStringLiteral("error"), prepared.lastError().text()}});
    }
    bool ok() const { return succeeded; }
    QSqlQuery &query() { return prepared; }
    bool constraintFailed() const
    {
        return prepared.lastError().nativeErrorCode().startsWith(QStringLiteral("19")) // SQLITE_CONSTRAINT
               || prepared.lastError().databaseText().contains(QStringLiteral("UNIQUE"));
    }
    int rowsAffected() const { return prepared.numRowsAffected(); }

private:
    QSqlQuery prepared;
    bool succeeded = false;
};

SessionRecord sessionFromQuery(const QSqlQuery &q)
{
    SessionRecord r;
    r.id = q.value(0).toString();
    r.hostDeviceId = q.value(1).toString();
    r.viewerDeviceId = q.value(2).toString();
    r.viewerAccountId = q.value(3).toString();
    r.hostDeviceName = q.value(4).toString();
    r.viewerDeviceName = q.value(5).toString();
    r.requestedPermissions = QJsonDocument::fromJson(q.value(6).toString().toUtf8()).object();
    r.grantedPermissions = QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object();
    r.state = q.value(8).toString();
    r.reason = q.value(9).toString();
    r.createdAt = parseTime(q.value(10));
    r.acceptedAt = parseTime(q.value(11));
    r.endedAt = parseTime(q.value(12));
    return r;
}

const QString kSessionColumns = QStringLiteral(
    "SELECT id, host_device_id, viewer_device_id, viewer_account_id, host_device_name,"
    " viewer_device_name, requested_permissions, granted_permissions, state, reason,"
    " created_at, accepted_at, ended_at FROM sessions ");

} // namespace

SqliteStore::SqliteStore(QString path)
    : path(std::move(path)),
      connectionName(QStringLiteral("corvane-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

SqliteStore::~SqliteStore()
{
    close();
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
        if (!Statement(connectionName, QString::fromLatin1(pragma)).ok()) {
            *errorText = QStringLiteral("Cannot configure the database (%1).").arg(QString::fromLatin1(pragma));
            return false;
        }
    }
    restrictToOwner(); // journal files an older build left readable
    return migrate(errorText);
}

bool SqliteStore::migrate(QString *errorText)
{
    Statement versionQuery(connectionName, QStringLiteral("PRAGMA user_version"));
    if (!versionQuery.ok() || !versionQuery.query().next()) {
        *errorText = QStringLiteral("Cannot read the schema version.");
        return false;
    }
    const int current = versionQuery.query().value(0).toInt();
    // An open read would keep the tables locked against the migrations' DROP.
    versionQuery.query().finish();
    if (current > schemaVersion) {
        *errorText = QStringLiteral("The database has schema version %1, newer than this server's %2.")
                         .arg(current).arg(schemaVersion);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    for (int version = current; version < schemaVersion; ++version) {
        db.transaction();
        bool ok = true;
        for (const QString &sql : migrations().at(version))
            ok = ok && Statement(connectionName, sql).ok();
        // PRAGMA takes no bound values; the number comes from this code, not from input.
        ok = ok && Statement(connectionName, QStringLiteral("PRAGMA user_version = %1").arg(version + 1)).ok();
        if (!ok || !db.commit()) {
            db.rollback();
            *errorText = QStringLiteral("Schema migration to version %1 failed.").arg(version + 1);
            return false;
        }
        log::info(QStringLiteral("storage"), QStringLiteral("Database schema migrated."),
                  {{QStringLiteral("version"), version + 1}});
    }
    return true;
}

bool SqliteStore::isReachable()
{
    return QSqlDatabase::contains(connectionName) && Statement(connectionName, QStringLiteral("SELECT 1")).ok();
}

void SqliteStore::close()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen()) {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
}

std::optional<DeviceRecord> SqliteStore::device(const QString &publicId, bool *failed)
{
    Statement s(connectionName,
                QStringLiteral("SELECT public_id, public_key, name, os, registered_at, last_seen_at"
                               " FROM devices WHERE public_id = ?"),
                {publicId});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    DeviceRecord r;
    r.publicId = s.query().value(0).toString();
    r.publicKey = s.query().value(1).toByteArray();
    r.name = s.query().value(2).toString();
    r.os = s.query().value(3).toString();
    r.registeredAt = parseTime(s.query().value(4));
    r.lastSeenAt = parseTime(s.query().value(5));
    return r;
}

IStore::Result SqliteStore::registerDevice(const DeviceRecord &record)
{
    // Insert, or update only when the stored key is the same key; a key
    // mismatch leaves the row untouched and is told apart below.
    Statement s(connectionName,
                QStringLiteral("INSERT INTO devices (public_id, public_key, name, os, registered_at, last_seen_at)"
                               " VALUES (?, ?, ?, ?, ?, ?)"
                               " ON CONFLICT(public_id) DO UPDATE SET name = excluded.name, os = excluded.os,"
                               " last_seen_at = excluded.last_seen_at"
                               " WHERE devices.public_key = excluded.public_key"),
                {record.publicId, record.publicKey, record.name, record.os,
                 timeText(record.registeredAt), timeText(record.lastSeenAt)});
    if (!s.ok())
        return Result::Failed;
    return s.rowsAffected() == 1 ? Result::Ok : Result::Conflict;
}

IStore::Result SqliteStore::touchDevice(const QString &publicId, const QDateTime &now)
{
    Statement s(connectionName, QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE public_id = ?"),
                {timeText(now), publicId});
    if (!s.ok())
        return Result::Failed;
    return s.rowsAffected() == 1 ? Result::Ok : Result::NotFound;
}

IStore::Result SqliteStore::replaceOneTimeCode(const QString &publicId, const QString &code,
                                               const QDateTime &expiresAt)
{
    Statement s(connectionName,
                QStringLiteral("INSERT INTO one_time_codes (code, device_id, expires_at) VALUES (?, ?, ?)"
                               " ON CONFLICT(device_id) DO UPDATE SET code = excluded.code,"
                               " expires_at = excluded.expires_at"),
                {code, publicId, timeText(expiresAt)});
    if (s.ok())
        return Result::Ok;
    return s.constraintFailed() ? Result::Conflict : Result::Failed;
}

std::optional<QString> SqliteStore::deviceForOneTimeCode(const QString &code, const QDateTime &now,
                                                         bool *failed)
{
    Statement s(connectionName,
                QStringLiteral("SELECT device_id FROM one_time_codes WHERE code = ? AND expires_at > ?"),
                {code, timeText(now)});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    return s.query().value(0).toString();
}

IStore::Result SqliteStore::insertSession(const SessionRecord &r)
{
    Statement s(connectionName,
                QStringLiteral("INSERT INTO sessions (id, host_device_id, viewer_device_id, viewer_account_id,"
                               " host_device_name, viewer_device_name, requested_permissions,"
                               " granted_permissions, state, reason, created_at, accepted_at, ended_at)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {r.id, r.hostDeviceId, r.viewerDeviceId, r.viewerAccountId, r.hostDeviceName,
                 r.viewerDeviceName, jsonText(r.requestedPermissions), jsonText(r.grantedPermissions),
                 r.state, r.reason, timeText(r.createdAt), optionalTime(r.acceptedAt),
                 optionalTime(r.endedAt)});
    if (s.ok())
        return Result::Ok;
    return s.constraintFailed() ? Result::Conflict : Result::Failed;
}

std::optional<QList<SessionRecord>> SqliteStore::selectSessions(const QString &whereClause,
                                                                const QVariantList &values)
{
    Statement s(connectionName, kSessionColumns + whereClause, values);
    if (!s.ok())
        return std::nullopt;
    QList<SessionRecord> sessions;
    while (s.query().next())
        sessions.append(sessionFromQuery(s.query()));
    return sessions;
}

std::optional<SessionRecord> SqliteStore::session(const QString &id, bool *failed)
{
    const auto sessions = selectSessions(QStringLiteral("WHERE id = ?"), {id});
    *failed = !sessions.has_value();
    if (!sessions || sessions->isEmpty())
        return std::nullopt;
    return sessions->first();
}

IStore::Result SqliteStore::transition(const QString &id, const QString &fromState, const QString &toState,
                                       const QString &timeColumn, const QDateTime &at,
                                       const QString &reason, const QJsonObject *granted)
{
    // The column name comes from this file only, never from input.
    QString sql = QStringLiteral("UPDATE sessions SET state = ?, reason = ?, %1 = ?").arg(timeColumn);
    QVariantList values{toState, reason, timeText(at)};
    if (granted) {
        sql += QStringLiteral(", granted_permissions = ?");
        values.append(jsonText(*granted));
    }
    sql += QStringLiteral(" WHERE id = ? AND state = ?");
    values << id << fromState;
    Statement s(connectionName, sql, values);
    if (!s.ok())
        return Result::Failed;
    if (s.rowsAffected() == 1)
        return Result::Ok;
    bool failed = false;
    const bool exists = session(id, &failed).has_value();
    if (failed)
        return Result::Failed;
    return exists ? Result::Conflict : Result::NotFound;
}

IStore::Result SqliteStore::activateSession(const QString &id, const QJsonObject &granted, const QDateTime &at)
{
    return transition(id, QStringLiteral("pending"), QStringLiteral("active"), QStringLiteral("accepted_at"),
                      at, QString(), &granted);
}

IStore::Result SqliteStore::rejectSession(const QString &id, const QString &reason, const QDateTime &at)
{
    return transition(id, QStringLiteral("pending"), QStringLiteral("rejected"), QStringLiteral("ended_at"),
                      at, reason, nullptr);
}

IStore::Result SqliteStore::withdrawSession(const QString &id, const QDateTime &at)
{
    return transition(id, QStringLiteral("pending"), QStringLiteral("withdrawn"), QStringLiteral("ended_at"),
                      at, QStringLiteral("withdrawn_by_viewer"), nullptr);
}

IStore::Result SqliteStore::endSession(const QString &id, const QString &reason, const QDateTime &at)
{
    return transition(id, QStringLiteral("active"), QStringLiteral("ended"), QStringLiteral("ended_at"),
                      at, reason, nullptr);
}

IStore::Result SqliteStore::expirePendingSessions(const QDateTime &createdBefore)
{
    Statement s(connectionName,
                QStringLiteral("UPDATE sessions SET state = 'expired', ended_at = ?"
                               " WHERE state = 'pending' AND created_at < ?"),
                {timeText(QDateTime::currentDateTimeUtc()), timeText(createdBefore)});
    return s.ok() ? Result::Ok : Result::Failed;
}

std::optional<QList<SessionRecord>> SqliteStore::sessionsOfDevice(const QString &publicId, int limit)
{
    return selectSessions(QStringLiteral("WHERE host_device_id = ? OR viewer_device_id = ?"
                                         " ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                          {publicId, publicId, limit});
}

std::optional<QList<SessionRecord>> SqliteStore::activeSessions()
{
    return selectSessions(QStringLiteral("WHERE state = 'active'"), {});
}

std::optional<QList<PeerRecord>> SqliteStore::sessionPeers(const QString &publicId, int limit)
{
    Statement s(connectionName,
                QStringLiteral("SELECT d.public_id, d.name FROM devices d WHERE d.public_id IN ("
                               " SELECT CASE WHEN host_device_id = ? THEN viewer_device_id ELSE host_device_id END"
                               " FROM sessions WHERE (host_device_id = ? OR viewer_device_id = ?)"
                               " AND state IN ('active', 'ended'))"
                               " ORDER BY d.public_id LIMIT ?"),
                {publicId, publicId, publicId, limit});
    if (!s.ok())
        return std::nullopt;
    QList<PeerRecord> peers;
    while (s.query().next())
        peers.append({s.query().value(0).toString(), s.query().value(1).toString()});
    return peers;
}

IStore::Result SqliteStore::insertAccount(const QString &email, const QString &passwordHash,
                                          const QDateTime &now, qint64 *accountId)
{
    Statement s(connectionName,
                QStringLiteral("INSERT INTO accounts (email, email_key, password_hash, created_at)"
                               " VALUES (?, ?, ?, ?)"),
                {email, emailKey(email), passwordHash, timeText(now)});
    if (!s.ok())
        return s.constraintFailed() ? Result::Conflict : Result::Failed;
    *accountId = s.query().lastInsertId().toLongLong();
    return Result::Ok;
}

std::optional<AccountRecord> SqliteStore::accountByEmail(const QString &email, bool *failed)
{
    Statement s(connectionName,
                QStringLiteral("SELECT id, email, password_hash, created_at FROM accounts WHERE email_key = ?"),
                {emailKey(email)});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    return AccountRecord{s.query().value(0).toLongLong(), s.query().value(1).toString(),
                         s.query().value(2).toString(), parseTime(s.query().value(3))};
}

IStore::Result SqliteStore::insertToken(const QString &digest, qint64 accountId, const QDateTime &now,
                                        const QDateTime &expiresAt)
{
    Statement s(connectionName,
                QStringLiteral("INSERT INTO tokens (digest, account_id, created_at, expires_at) VALUES (?, ?, ?, ?)"),
                {digest, accountId, timeText(now), timeText(expiresAt)});
    return s.ok() ? Result::Ok : Result::Failed;
}

std::optional<AccountRecord> SqliteStore::accountForToken(const QString &digest, const QDateTime &now,
                                                          bool *failed)
{
    Statement s(connectionName,
                QStringLiteral("SELECT a.id, a.email, a.password_hash, a.created_at FROM tokens t"
                               " JOIN accounts a ON a.id = t.account_id"
                               " WHERE t.digest = ? AND t.expires_at > ?"),
                {digest, timeText(now)});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    return AccountRecord{s.query().value(0).toLongLong(), s.query().value(1).toString(),
                         s.query().value(2).toString(), parseTime(s.query().value(3))};
}

} // namespace mirel::server
