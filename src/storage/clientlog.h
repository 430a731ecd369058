#pragma once

#include <QJsonObject>
#include <QString>

namespace mirel {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

QString levelName(LogLevel level);

// The per-user data directory shared by the stores and logs (not created here).
QString appDataDirectory();

// Current UTC time as ISO 8601 with milliseconds and "Z", the form used on the
// wire and in every log.
QString utcTimestamp();

// The program's diagnostic log: one compact JSON object per line in
// <base>/logs/client.log. Process-wide, thread-safe, never reports its own failures.
class ClientLog {
public:
    static void initialize(const QString &directory);
    static void write(LogLevel level, const QString &category, const QString &message,
                      const QJsonObject &fields = {});
    static void info(const QString &category, const QString &message, const QJsonObject &fields = {});
    static void warning(const QString &category, const QString &message, const QJsonObject &fields = {});
    static void error(const QString &category, const QString &message, const QJsonObject &fields = {});
};

} // namespace mirel
