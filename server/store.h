#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace mirel::server {

struct DeviceRecord {
    QString publicId;       // "ddd ddd ddd"
    QByteArray publicKey;   // the pinned key blob
    QString name;
    QString os;
    QDateTime registeredAt;
    QDateTime lastSeenAt;
};

struct SessionRecord {
    QString id;
    QString hostDeviceId;
    QString viewerDeviceId;
    QString viewerAccountId;  // account id of the viewer's signaling link, or empty
    QString hostDeviceName;
    QString viewerDeviceName;
    QJsonObject requestedPermissions;
    QJsonObject grantedPermissions;
    QString state;            // "pending", "active", "rejected", "withdrawn", "ended", "expired"
    QString reason;
    QDateTime createdAt;
    QDateTime acceptedAt;
    QDateTime endedAt;
    // The digest of the one-time code the viewer asked by; empty when it
    // asked by ID. A code admits one pending request at a time.
    QString requestCodeDigest;
};

// A device that shares a session with another one.
struct PeerRecord {
    QString publicId;
    QString name;
};

struct AccountRecord {
    qint64 id = 0;
    QString email;
    QString passwordHash;
    QDateTime createdAt;
};

// Everything the server keeps. Implementations must bind every value (no SQL
// built from request text) and report failures by their return value.
// Several server instances may share one PostgreSQL store, so each rule
// below holds in the database itself, not in one instance's memory.
class IStore
{
public:
    virtual ~IStore() = default;

    enum class Result { Ok, NotFound, Conflict, Failed };

    virtual bool open(QString *errorText) = 0;
    virtual void close() = 0;
    // Whether a trivial query answers now (the health check).
    virtual bool isReachable() = 0;

    // Devices.
    virtual std::optional<DeviceRecord> device(const QString &publicId, bool *failed) = 0;
    // Inserts a new device, or updates name, OS and last-seen of an existing
    // one whose key equals record.publicKey. A different key gives Conflict.
    virtual Result registerDevice(const DeviceRecord &record) = 0;
    virtual Result touchDevice(const QString &publicId, const QDateTime &now) = 0;

    // One-time codes: one per device; a new one replaces the old.
    virtual Result replaceOneTimeCode(const QString &publicId, const QString &code,
                                      const QDateTime &expiresAt) = 0;
    virtual std::optional<QString> deviceForOneTimeCode(const QString &code, const QDateTime &now,
                                                        bool *failed) = 0;

    // Sessions.
    virtual Result insertSession(const SessionRecord &record) = 0;
    virtual std::optional<SessionRecord> session(const QString &id, bool *failed) = 0;
    // Each transition happens only from the state named: pending -> active,
    // pending -> rejected, pending -> withdrawn, active -> ended; otherwise Conflict.
    virtual Result activateSession(const QString &id, const QJsonObject &granted, const QDateTime &at) = 0;
    virtual Result rejectSession(const QString &id, const QString &reason, const QDateTime &at) = 0;
    virtual Result withdrawSession(const QString &id, const QDateTime &at) = 0;
    virtual Result endSession(const QString &id, const QString &reason, const QDateTime &at) = 0;
    // Pending sessions created before the cut-off become "expired".
    virtual Result expirePendingSessions(const QDateTime &createdBefore) = 0;
    virtual std::optional<QList<SessionRecord>> sessionsOfDevice(const QString &publicId, int limit) = 0;
    virtual std::optional<QList<SessionRecord>> activeSessions() = 0;
    // The device's active sessions, at most limit of them.
    virtual std::optional<QList<SessionRecord>> activeSessionsOf(const QString &publicId, int limit) = 0;
    // The request waiting for the host's answer that a viewer filed with the
    // one-time code of this digest, if any.
    virtual std::optional<SessionRecord> pendingRequestByCode(const QString &codeDigest, const QString &hostId,
                                                              bool *failed) = 0;
    // The other parties of the device's accepted sessions (active or ended),
    // each once, at most limit of them.
    virtual std::optional<QList<PeerRecord>> sessionPeers(const QString &publicId, int limit) = 0;

    // Accounts and tokens (only token digests are stored).
    virtual Result insertAccount(const QString &email, const QString &passwordHash,
                                 const QDateTime &now, qint64 *accountId) = 0;
    virtual std::optional<AccountRecord> accountByEmail(const QString &email, bool *failed) = 0;
    virtual Result insertToken(const QString &digest, qint64 accountId, const QDateTime &now,
                               const QDateTime &expiresAt) = 0;
    virtual std::optional<AccountRecord> accountForToken(const QString &digest, const QDateTime &now,
                                                         bool *failed) = 0;
};

} // namespace mirel::server
