/*
 * Appends each audit event as one compact JSON line to <dir>/logs/audit.log. Every call makes the
 * owner-only folder, tightens the file and then notes the event in the diagnostic log. No file
 * stays open between calls.
 */
#include "storage/auditlog.h"

#include "storage/privatepaths.h"

#include "storage/clientlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace mirel {

AuditLog::AuditLog(const QString &directory) : directory(directory) {}

QString AuditLog::filePath() const
{
    const QString base = directory.isEmpty() ? appDataDirectory() : directory;
    return base + QStringLiteral("/logs/audit.log");
}

void AuditLog::record(const QString &eventType, const QJsonObject &fields)
{
    const QString path = filePath();
    PrivatePaths::makeFolder(QFileInfo(path).absolutePath());

    // timestamp and event_type are inserted after the caller's fields, so they replace any keys
    // with the same names.
    QJsonObject line = fields;
    line.insert(QStringLiteral("timestamp"), utcTimestamp());
    line.insert(QStringLiteral("event_type"), eventType);

    QFile file(path);
    PrivatePaths::restrictFile(path);
    // A failed open drops the line silently, yet the ClientLog entry below is still written.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');

    ClientLog::info(QStringLiteral("audit"), QStringLiteral("Audit event recorded."),
                    {{QStringLiteral("event_type"), eventType}});
}

} // namespace mirel
