/*
 * Writes the process-wide diagnostic log as one compact JSON object per line under
 * <base>/logs/client.log, along with the shared data-directory and timestamp helpers. A single
 * function-local LogState holds the mutex and the base directory. initialize sets the base; write
 * falls back to the default base on first use if initialize never ran. Every write reopens the
 * file for appending while holding the lock, so records from different threads never interleave. A
 * file that cannot be opened drops the record silently.
 */
#include "storage/clientlog.h"

#include "storage/privatepaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace mirel {

namespace {

struct LogState {
    QMutex mutex;
    QString baseDirectory;
};

LogState &state()
{
    // A function-local static, so the mutex is constructed once, thread-safely, before the first
    // log call from any thread.
    static LogState instance;
    return instance;
}

// Caller holds the lock.
void setBaseLocked(const QString &directory)
{
    // An empty directory picks appDataDirectory(). Both folders are made owner-only, and an
    // existing client.log is narrowed to owner read/write.
    state().baseDirectory = directory.isEmpty() ? appDataDirectory() : directory;
    PrivatePaths::makeFolder(state().baseDirectory);
    PrivatePaths::makeFolder(state().baseDirectory + QStringLiteral("/logs"));
    PrivatePaths::restrictFile(state().baseDirectory + QStringLiteral("/logs/client.log"));
}

} // namespace

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("debug");
    case LogLevel::Info: return QStringLiteral("info");
    case LogLevel::Warning: return QStringLiteral("warning");
    case LogLevel::Error: return QStringLiteral("error");
    }
    // Reached only for a value outside the four enumerators, e.g. LogLevel(7).
    return QStringLiteral("unknown");
}

QString appDataDirectory()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!location.isEmpty())
        return location;
    // Fallback used only when Qt reports no writable app-data location.
    return QDir::tempPath() + QStringLiteral("/Corvane");
}

QString utcTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void ClientLog::initialize(const QString &directory)
{
    QMutexLocker locker(&state().mutex);
    setBaseLocked(directory);
}

void ClientLog::write(LogLevel level, const QString &category, const QString &message,
                      const QJsonObject &fields)
{
    QMutexLocker locker(&state().mutex);
    // Lazy default: a write before initialize uses the per-user data directory.
    if (state().baseDirectory.isEmpty())
        setBaseLocked(QString());

    // The caller's fields are copied first, so the fixed keys below overwrite same-named fields,
    // e.g. a caller's "level" is replaced.
    QJsonObject record = fields;
    record.insert(QStringLiteral("timestamp"), utcTimestamp());
    record.insert(QStringLiteral("level"), levelName(level));
    record.insert(QStringLiteral("category"), category);
    record.insert(QStringLiteral("message"), message);
    record.insert(QStringLiteral("app"), QCoreApplication::applicationName());

    QFile file(state().baseDirectory + QStringLiteral("/logs/client.log"));
    // The owner-only permissions apply only when open creates the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
}

void ClientLog::info(const QString &category, const QString &message, const QJsonObject &fields)
{
    write(LogLevel::Info, category, message, fields);
}

void ClientLog::warning(const QString &category, const QString &message, const QJsonObject &fields)
{
    write(LogLevel::Warning, category, message, fields);
}

void ClientLog::error(const QString &category, const QString &message, const QJsonObject &fields)
{
    write(LogLevel::Error, category, message, fields);
}

} // namespace mirel
