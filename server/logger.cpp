/*
 * Writes each log record to standard output as one compact JSON object per line, and routes Qt's
 * own messages through the same writer. The JSON is built before the mutex is taken. The lock
 * covers only the write and the flush, so lines from different threads never interleave.
 */
#include "logger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMutex>

#include <cstdio>

namespace mirel::server::log {
namespace {

QMutex &outputMutex()
{
    // Constructed on the first call, which C++ makes thread-safe.
    static QMutex mutex;
    return mutex;
}

void write(const char *level, const QString &category, const QString &message,
           const QJsonObject &fields)
{
    QJsonObject line;
    line.insert(QStringLiteral("time"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("level"), QString::fromLatin1(level));
    line.insert(QStringLiteral("category"), category);
    line.insert(QStringLiteral("message"), message);
    line.insert(QStringLiteral("fields"), fields);
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    QMutexLocker locker(&outputMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushing after every line makes each record visible at once even when stdout is buffered.
    std::fflush(stdout);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QString category = QStringLiteral("qt");
    QJsonObject fields;
    // The qt_category field is added only for named categories other than Qt's default one.
    if (context.category && qstrcmp(context.category, "default") != 0)
        fields.insert(QStringLiteral("qt_category"), QString::fromLatin1(context.category));
    switch (type) {
    // Debug and info share the info level, and critical and fatal share error, so only three
    // levels ever appear.
    case QtDebugMsg:
    case QtInfoMsg:
        write("info", category, text, fields);
        break;
    case QtWarningMsg:
        write("warning", category, text, fields);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        write("error", category, text, fields);
        break;
    }
}

} // namespace

void info(const QString &category, const QString &message, const QJsonObject &fields)
{
    write("info", category, message, fields);
}

void warning(const QString &category, const QString &message, const QJsonObject &fields)
{
    write("warning", category, message, fields);
}

void error(const QString &category, const QString &message, const QJsonObject &fields)
{
    write("error", category, message, fields);
}

void installQtMessageHandler()
{
    qInstallMessageHandler(qtMessageHandler);
}

} // namespace mirel::server::log
