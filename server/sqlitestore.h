#pragma once

#include "store.h"

#include <QSqlDatabase>

namespace mirel::server {

// IStore on SQLite through Qt SQL: WAL journal, foreign keys on, schema
// version in PRAGMA user_version with migrations in code, prepared statements
// with bound values only.
class SqliteStore final : public IStore
{
public:
    explicit SqliteStore(QString path);
    ~SqliteStore() override;

    bool open(QString *errorText) override;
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
    std::optional<QList<PeerRecord>> sessionPeers(const QString &publicId, int limit) override;

    Result insertAccount(const QString &email, const QString &passwordHash, const QDateTime &now,
                         qint64 *accountId) override;
    std::optional<AccountRecord> accountByEmail(const QString &email, bool *failed) override;
    Result insertToken(const QString &digest, qint64 accountId, const QDateTime &now,
                       const QDateTime &expiresAt) override;
    std::optional<AccountRecord> accountForToken(const QString &digest, const QDateTime &now,
                                                 bool *failed) override;

    static constexpr int schemaVersion = 2;

private:
    bool migrate(QString *errorText);
    void restrictToOwner() const;
    Result transition(const QString &id, const QString &fromState, const QString &toState,
                      const QString &timeColumn, const QDateTime &at, const QString &reason,
                      const QJsonObject *granted);
    std::optional<QList<SessionRecord>> selectSessions(const QString &whereClause,
                                                       const QVariantList &values);

    QString path;
    QString connectionName;
};

} // namespace mirel::server
