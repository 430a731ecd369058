#pragma once

#include <QJsonObject>
#include <QString>

namespace mirel::server {

// Structured JSON-lines log on standard output: one object per line with
// "time" (UTC ISO 8601 with milliseconds), "level", "category", "message" and
// "fields". Never pass passwords, tokens or frame contents in the fields.
namespace log {

void info(const QString &category, const QString &message, const QJsonObject &fields = {});
void warning(const QString &category, const QString &message, const QJsonObject &fields = {});
void error(const QString &category, const QString &message, const QJsonObject &fields = {});

// Routes qDebug/qWarning/... of Qt itself into the same JSON lines.
void installQtMessageHandler();

} // namespace log
} // namespace mirel::server
