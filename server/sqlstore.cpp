/*
 * Implements the store's operations as SQL over one named Qt SQL connection, which dialect
 * subclasses open and whose schema version they read and write. Every statement runs through
 * SqlStatement with bound values. The dialect supplies the migration steps, the unique-violation
 * codes and an insertion-order column. Times are stored as UTC ISO text with milliseconds and
 * parsed back, and permission sets are stored as compact JSON. Lookups report a database failure
 * through a bool out-parameter apart from an empty result, while writes map their outcome to
 * Result; session state changes and migration run inside inTransaction.
 */
#include "sqlstore.h"

#include "logger.h"
#include "sqlstatement.h"
#include "storeschema.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QUuid>

namespace mirel::server {
namespace {

// An invalid time gives a null QString, which SqlStatement binds as empty text rather than NULL.
// Every valid time is UTC in one fixed format, so the stored text compares in time order in the
// expires_at > ? conditions below.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Used for nullable columns: the invalid QVariant is not a QString, so SqlStatement's null-text
// substitution leaves it alone and it binds as NULL.
QVariant optionalTime(const QDateTime &time)
{
    return time.isValid() ? QVariant(timeText(time)) : QVariant(); // invalid binds as NULL
}

QDateTime parseTime(const QVariant &value)
{
    // NULL or empty column text parses to an invalid QDateTime, which is how an unset accepted_at
    // or ended_at comes back.
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString emailKey(const QString &email)
{
    // Accounts are matched on this key, so text with surrounding spaces and capitals, such as "
    // AbC ", becomes "abc".
    return email.trimmed().toLower();
}

SessionRecord sessionFromQuery(const QSqlQuery &q)
{
    // Reads by position, so indexes 0 to 12 must stay in the order of kSessionColumns. Permission
    // text that is not a JSON object yields an empty object, and requestCodeDigest is not selected
    // and stays default-constructed.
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

// A fresh UUID per instance keeps each store's entry in Qt's process-wide connection registry
// apart, so several stores can be open at once.
SqlStore::SqlStore(SqlDialect dialect)
    : dialect(std::move(dialect)),
      connectionName(QStringLiteral("corvane-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

SqlStore::~SqlStore()
{
    SqlStore::close();
}

void SqlStore::close()
{
    // Returns early when the store was never opened or is already closed, so both the destructor
    // and a subclass's close may call it.
    if (!QSqlDatabase::contains(connectionName))
        return;
    // The handle from database() is a temporary gone by the end of this line, so no copy remains
    // when removeDatabase drops the connection; passing false keeps database() from opening it.
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

bool SqlStore::isReachable()
{
    // Without a registered connection this reports false without running anything; otherwise a
    // trivial query must succeed.
    return QSqlDatabase::contains(connectionName) && SqlStatement(connectionName, QStringLiteral("SELECT 1")).ok();
}

IStore::Result SqlStore::inTransaction(const std::function<Result()> &work)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.transaction())
        return Result::Failed;
    // work may return Ok, Conflict or NotFound and still be committed; only Failed or a refused
    // commit rolls back.
    const Result result = work();
    if (result != Result::Failed && db.commit())
        return result;
    db.rollback();
    return Result::Failed;
}

bool SqlStore::migrate(QString *errorText)
{
    // Starts at schemaVersion so the log below stays silent unless migrateSteps read an older
    // version.
    int found = schemaVersion;
    const Result result =
        inTransaction([&]() { return migrateSteps(&found, errorText) ? Result::Ok : Result::Failed; });
    if (result != Result::Ok) {
        // migrateSteps fills errorText for its own failures, so an empty text here means the
        // transaction could not start or its commit failed.
        if (errorText->isEmpty())
            *errorText = QStringLiteral("The schema migration could not be committed.");
        return false;
    }
    if (found < schemaVersion)
        log::info(QStringLiteral("storage"), QStringLiteral("Database schema migrated."),
                  {{QStringLiteral("from"), found}, {QStringLiteral("version"), schemaVersion}});
    return true;
}

bool SqlStore::migrateSteps(int *found, QString *errorText)
{
    // Read inside the transaction that migrate opened, so the version check and the steps run
    // after it form one unit.
    const auto current = lockedSchemaVersion();
    if (!current) {
        *errorText = QStringLiteral("Cannot read the schema version.");
        return false;
    }
    *found = *current;
    // A database written by a newer server is refused, and nothing in it is changed.
    if (*current > schemaVersion) {
        *errorText = QStringLiteral("The database has schema version %1, newer than this server's %2.")
                         .arg(*current).arg(schemaVersion);
        return false;
    }
    const QList<QStringList> steps = storeMigrations(dialect);
    Q_ASSERT(steps.size() == schemaVersion);
    // steps.at(v) holds the statements that take version v to v + 1. A database at version 1 runs
    // steps 1 and 2 and writes version 2, then 3; one at version 3 runs none.
    for (int version = *current; version < schemaVersion; ++version) {
        bool ok = true;
        // Once a statement fails, ok short-circuits and the rest of that step is not run.
        for (const QString &sql : steps.at(version))
            ok = ok && SqlStatement(connectionName, sql).ok();
        // The version is written after each step, but the surrounding transaction rolls back every
        // step if a later one fails.
        if (!ok || !writeSchemaVersion(version + 1)) {
            *errorText = QStringLiteral("Schema migration to version %1 failed.").arg(version + 1);
            return false;
        }
    }
    return true;
}

bool SqlStore::uniqueViolated(const SqlStatement &statement) const
{
    return dialect.uniqueViolationCodes.contains(statement.errorCode());
}

std::optional<DeviceRecord> SqlStore::device(const QString &publicId, bool *failed)
{
    SqlStatement s(connectionName,
                QStringLiteral("SELECT public_id, public_key, name, os, registered_at, last_seen_at"
                               " FROM devices WHERE public_id = ?"),
                {publicId});
    *failed = !s.ok();
    // failed is set before the row check. A missing device gives nullopt with failed false, and a
    // database error gives nullopt with failed true; the other single-row lookups below follow
    // this pattern.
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

IStore::Result SqlStore::registerDevice(const DeviceRecord &record)
{
    // Insert, or update only when the stored key is the same key; a key
    // mismatch leaves the row untouched and is told apart below. One
    // statement, so the first key is pinned once even when two instances
    // register one new ID at the same moment: the second waits for the first
    // row and then takes the update path, whose key condition it fails.
    SqlStatement s(connectionName,
                QStringLiteral("INSERT INTO devices (public_id, public_key, name, os, registered_at, last_seen_at)"
                               " VALUES (?, ?, ?, ?, ?, ?)"
                               " ON CONFLICT(public_id) DO UPDATE SET name = excluded.name, os = excluded.os,"
                               " last_seen_at = excluded.last_seen_at"
                               " WHERE devices.public_key = excluded.public_key"),
                {record.publicId, record.publicKey, record.name, record.os,
                 timeText(record.registeredAt), timeText(record.lastSeenAt)});
    if (!s.ok())
        return Result::Failed;
    // A fresh insert, or an update whose key matched, touches one row. A different stored key
    // fails the WHERE, touches none and becomes Conflict.
    return s.rowsAffected() == 1 ? Result::Ok : Result::Conflict;
}

IStore::Result SqlStore::touchDevice(const QString &publicId, const QDateTime &now)
{
    SqlStatement s(connectionName, QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE public_id = ?"),
                {timeText(now), publicId});
    if (!s.ok())
        return Result::Failed;
    // No row with that ID means the device was never registered: NotFound.
    return s.rowsAffected() == 1 ? Result::Ok : Result::NotFound;
}

IStore::Result SqlStore::replaceOneTimeCode(const QString &publicId, const QString &code,
                                               const QDateTime &expiresAt)
{
    // A code another device holds violates the primary key, whichever server
    // instance gave it out: Conflict, and the caller draws another code.
    SqlStatement s(connectionName,
                QStringLiteral("INSERT INTO one_time_codes (code, device_id, expires_at) VALUES (?, ?, ?)"
                               " ON CONFLICT(device_id) DO UPDATE SET code = excluded.code,"
                               " expires_at = excluded.expires_at"),
                {code, publicId, timeText(expiresAt)});
    // The ON CONFLICT on device_id replaces a device's earlier code, so a device holds one code at
    // a time.
    if (s.ok())
        return Result::Ok;
    return uniqueViolated(s) ? Result::Conflict : Result::Failed;
}

std::optional<QString> SqlStore::deviceForOneTimeCode(const QString &code, const QDateTime &now,
                                                         bool *failed)
{
    // Expired codes fail the text comparison with now, so they return nullopt with failed false.
    SqlStatement s(connectionName,
                QStringLiteral("SELECT device_id FROM one_time_codes WHERE code = ? AND expires_at > ?"),
                {code, timeText(now)});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    return s.query().value(0).toString();
}

IStore::Result SqlStore::insertSession(const SessionRecord &r)
{
    // Times that may be unset, and an empty request code digest, bind as NULL; created_at always
    // binds as text.
    SqlStatement s(connectionName,
                QStringLiteral("INSERT INTO sessions (id, host_device_id, viewer_device_id, viewer_account_id,"
                               " host_device_name, viewer_device_name, requested_permissions,"
                               " granted_permissions, state, reason, created_at, accepted_at, ended_at,"
                               " request_code_digest)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {r.id, r.hostDeviceId, r.viewerDeviceId, r.viewerAccountId, r.hostDeviceName,
                 r.viewerDeviceName, jsonText(r.requestedPermissions), jsonText(r.grantedPermissions),
                 r.state, r.reason, timeText(r.createdAt), optionalTime(r.acceptedAt),
                 optionalTime(r.endedAt),
                 r.requestCodeDigest.isEmpty() ? QVariant() : QVariant(r.requestCodeDigest)});
    if (s.ok())
        return Result::Ok;
    return uniqueViolated(s) ? Result::Conflict : Result::Failed;
}

std::optional<QList<SessionRecord>> SqlStore::selectSessions(const QString &whereClause,
                                                                const QVariantList &values)
{
    // whereClause is appended as text and comes only from the callers in this file, while values
    // are bound. A failed query gives nullopt, and no matching rows give an empty list.
    SqlStatement s(connectionName, kSessionColumns + whereClause, values);
    if (!s.ok())
        return std::nullopt;
    QList<SessionRecord> sessions;
    while (s.query().next())
        sessions.append(sessionFromQuery(s.query()));
    return sessions;
}

std::optional<SessionRecord> SqlStore::session(const QString &id, bool *failed)
{
    const auto sessions = selectSessions(QStringLiteral("WHERE id = ?"), {id});
    *failed = !sessions.has_value();
    if (!sessions || sessions->isEmpty())
        return std::nullopt;
    return sessions->first();
}

IStore::Result SqlStore::transition(const QString &id, const QString &fromState, const QString &toState,
                                   const QString &timeColumn, const QDateTime &at, const QString &reason,
                                   const QJsonObject *granted)
{
    // The column name comes from this file only, never from input.
    QString sql = QStringLiteral("UPDATE sessions SET state = ?, reason = ?, %1 = ?").arg(timeColumn);
    // Bound values follow the placeholder order: state, reason and time, then granted when given,
    // then id and fromState for the WHERE.
    QVariantList values{toState, reason, timeText(at)};
    if (granted) {
        sql += QStringLiteral(", granted_permissions = ?");
        values.append(jsonText(*granted));
    }
    sql += QStringLiteral(" WHERE id = ? AND state = ?");
    values << id << fromState;
    // The state condition makes the change atomic: of two instances answering
    // one request at once, one changes it and the other sees Conflict.
    return inTransaction([&]() {
        SqlStatement s(connectionName, sql, values);
        if (!s.ok())
            return Result::Failed;
        if (s.rowsAffected() == 1)
            return Result::Ok;
        // Zero rows: a lookup in the same transaction tells a session in another state (Conflict)
        // from a missing one (NotFound).
        bool failed = false;
        const bool exists = session(id, &failed).has_value();
        if (failed)
            return Result::Failed;
        return exists ? Result::Conflict : Result::NotFound;
    });
}

IStore::Result SqlStore::activateSession(const QString &id, const QJsonObject &granted, const QDateTime &at)
{
    // Moving from pending to active sets accepted_at and the granted permissions, with an empty
    // reason.
    return transition(id, QStringLiteral("pending"), QStringLiteral("active"), QStringLiteral("accepted_at"),
                      at, QString(), &granted);
}

IStore::Result SqlStore::rejectSession(const QString &id, const QString &reason, const QDateTime &at)
{
    // Rejected, withdrawn and ended all stamp ended_at. Only a pending session can be rejected or
    // withdrawn, and only an active one can be ended.
    return transition(id, QStringLiteral("pending"), QStringLiteral("rejected"), QStringLiteral("ended_at"),
                      at, reason, nullptr);
}

IStore::Result SqlStore::withdrawSession(const QString &id, const QDateTime &at)
{
    return transition(id, QStringLiteral("pending"), QStringLiteral("withdrawn"), QStringLiteral("ended_at"),
                      at, QStringLiteral("withdrawn_by_viewer"), nullptr);
}

IStore::Result SqlStore::endSession(const QString &id, const QString &reason, const QDateTime &at)
{
    return transition(id, QStringLiteral("active"), QStringLiteral("ended"), QStringLiteral("ended_at"),
                      at, reason, nullptr);
}

IStore::Result SqlStore::expirePendingSessions(const QDateTime &createdBefore)
{
    // ended_at takes the current UTC time rather than createdBefore, and reason is left as it was.
    // When no row is expired the result is still Ok.
    SqlStatement s(connectionName,
                QStringLiteral("UPDATE sessions SET state = 'expired', ended_at = ?"
                               " WHERE state = 'pending' AND created_at < ?"),
                {timeText(QDateTime::currentDateTimeUtc()), timeText(createdBefore)});
    return s.ok() ? Result::Ok : Result::Failed;
}

std::optional<QList<SessionRecord>> SqlStore::sessionsOfDevice(const QString &publicId, int limit)
{
    // Newest first; the dialect's insertion-order column breaks ties between sessions with equal
    // created_at text.
    return selectSessions(QStringLiteral("WHERE host_device_id = ? OR viewer_device_id = ?"
                                         " ORDER BY created_at DESC, %1 DESC LIMIT ?")
                              .arg(dialect.insertionOrder),
                          {publicId, publicId, limit});
}

std::optional<QList<SessionRecord>> SqlStore::activeSessions()
{
    return selectSessions(QStringLiteral("WHERE state = 'active'"), {});
}

std::optional<QList<SessionRecord>> SqlStore::activeSessionsOf(const QString &publicId, int limit)
{
    return selectSessions(QStringLiteral("WHERE state = 'active' AND (host_device_id = ? OR viewer_device_id = ?)"
                                         " LIMIT ?"),
                          {publicId, publicId, limit});
}

std::optional<SessionRecord> SqlStore::pendingRequestByCode(const QString &codeDigest, const QString &hostId,
                                                            bool *failed)
{
    // The digest must match a pending session of this host; when several match, the first row
    // returned is used.
    const auto sessions = selectSessions(
        QStringLiteral("WHERE state = 'pending' AND request_code_digest = ? AND host_device_id = ?"),
        {codeDigest, hostId});
    *failed = !sessions;
    if (!sessions || sessions->isEmpty())
        return std::nullopt;
    return sessions->first();
}

std::optional<QList<PeerRecord>> SqlStore::sessionPeers(const QString &publicId, int limit)
{
    // The CASE picks the other party of each active or ended session. IN collapses repeats, so a
    // peer seen in many sessions appears once, and a peer with no devices row drops out.
    SqlStatement s(connectionName,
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

IStore::Result SqlStore::insertAccount(const QString &email, const QString &passwordHash,
                                       const QDateTime &now, qint64 *accountId)
{
    // RETURNING rather than the driver's last insert id, which PostgreSQL's lacks.
    SqlStatement s(connectionName,
                   QStringLiteral("INSERT INTO accounts (email, email_key, password_hash, created_at)"
                                  " VALUES (?, ?, ?, ?) RETURNING id"),
                   {email, emailKey(email), passwordHash, timeText(now)});
    // A unique violation gives Conflict; on any failure accountId is left unwritten.
    if (!s.ok())
        return uniqueViolated(s) ? Result::Conflict : Result::Failed;
    // The new id arrives only as the RETURNING row, so a missing row is reported as Failed.
    if (!s.query().next())
        return Result::Failed;
    *accountId = s.query().value(0).toLongLong();
    return Result::Ok;
}

std::optional<AccountRecord> SqlStore::accountByEmail(const QString &email, bool *failed)
{
    // Looks up by the normalized key, so case and surrounding spaces in the given email don't
    // matter; the email is returned as it was first stored.
    SqlStatement s(connectionName,
                QStringLiteral("SELECT id, email, password_hash, created_at FROM accounts WHERE email_key = ?"),
                {emailKey(email)});
    *failed = !s.ok();
    if (!s.ok() || !s.query().next())
        return std::nullopt;
    return AccountRecord{s.query().value(0).toLongLong(), s.query().value(1).toString(),
                         s.query().value(2).toString(), parseTime(s.query().value(3))};
}

IStore::Result SqlStore::insertToken(const QString &digest, qint64 accountId, const QDateTime &now,
                                        const QDateTime &expiresAt)
{
    SqlStatement s(connectionName,
                QStringLiteral("INSERT INTO tokens (digest, account_id, created_at, expires_at) VALUES (?, ?, ?, ?)"),
                {digest, accountId, timeText(now), timeText(expiresAt)});
    return s.ok() ? Result::Ok : Result::Failed;
}

std::optional<AccountRecord> SqlStore::accountForToken(const QString &digest, const QDateTime &now,
                                                          bool *failed)
{
    // Only an unexpired token whose account row exists yields an account.
    SqlStatement s(connectionName,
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
