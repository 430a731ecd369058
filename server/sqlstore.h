#pragma once

#include "sqldialect.h"
#include "store.h"

#include <QVariantList>

#include <functional>

namespace mirel::server {

class SqlStatement;

// IStore through Qt SQL, shared by the SQLite and the PostgreSQL store: the
// schema, its migrations and every statement, with bound values only. The
// subclasses open the connection and keep the schema version.
class SqlStore : public IStore
{
public:
    ~SqlStore() override;

    void close() override;
    bool isReachable() override;

    std::optional<DeviceRecord> device(const QString &publicId, bool *failed) override;
    Result registerDevice(const DeviceRecord &record) override;
    Result touchDevice(const QString &publicId, const QDateTime &now) override;

    Result replaceOneTimeCode(const QString &publicId, const QString &code,
                              const QDateTime &expiresAt) override;
    std::optional<QString> deviceForOneTimeCode(const QString &code, const QDateTime &now,
                                                bool *failed) override;

    Result insertSession(const SessionRecord &record) override;
    std::optional<SessionRecord> session(const QString &id, bool *failed) override;
    Result activateSession(const QString &id, const QJsonObject &granted, const QDateTime &at) override;
    Result rejectSession(const QString &id, const QString &reason, const QDateTime &at) override;
    Result withdrawSession(const QString &id, const QDateTime &at) override;
    Result endSession(const QString &id, const QString &reason, const QDateTime &at) override;
    Result expirePendingSessions(const QDateTime &createdBefore) override;
    std::optional<QList<SessionRecord>> sessionsOfDevice(const QString &publicId, int limit) override;
    std::optional<QList<SessionRecord>> activeSessions() override;
    std::optional<QList<SessionRecord>> activeSessionsOf(const QString &publicId, int limit) override;
    std::optional<SessionRecord> pendingRequestByCode(const QString &codeDigest, const QString &hostId,
                                                      bool *failed) override;
    std::optional<QList<PeerRecord>> sessionPeers(const QString &publicId, int limit) override;

    Result insertAccount(const QString &email, const QString &passwordHash, const QDateTime &now,
                         qint64 *accountId) override;
    std::optional<AccountRecord> accountByEmail(const QString &email, bool *failed) override;
    Result insertToken(const QString &digest, qint64 accountId, const QDateTime &now,
                       const QDateTime &expiresAt) override;
    std::optional<AccountRecord> accountForToken(const QString &digest, const QDateTime &now,
                                                 bool *failed) override;

    static constexpr int schemaVersion = 3;

protected:
    explicit SqlStore(SqlDialect dialect);

    // Brings the schema up to schemaVersion in one transaction.
    bool migrate(QString *errorText);
    // Inside the migration transaction: the version the database has, read
    // under whatever keeps other server instances from migrating at once.
    virtual std::optional<int> lockedSchemaVersion() = 0;
    virtual bool writeSchemaVersion(int version) = 0;

    const SqlDialect dialect;
    const QString connectionName;

private:
    bool migrateSteps(int *found, QString *errorText);
    // Runs work in one transaction, committed unless the work failed.
    Result inTransaction(const std::function<Result()> &work);
    bool uniqueViolated(const SqlStatement &statement) const;
    Result transition(const QString &id, const QString &fromState, const QString &toState,
                      const QString &timeColumn, const QDateTime &at, const QString &reason,
                      const QJsonObject *granted);
    std::optional<QList<SessionRecord>> selectSessions(const QString &whereClause,
                                                       const QVariantList &values);
};

} // namespace mirel::server
