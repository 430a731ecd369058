#pragma once

#include <QJsonObject>
#include <QString>

namespace mirel {

// Append-only record of consent-relevant events in <dir>/logs/audit.log.
class AuditLog {
public:
    // An empty directory means the per-user data directory.
    explicit AuditLog(const QString &directory = QString());

    void record(const QString &eventType, const QJsonObject &fields = {});

    QString filePath() const;

private:
    QString directory;
};

} // namespace mirel
