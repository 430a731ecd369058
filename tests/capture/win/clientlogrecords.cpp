/*
 * Reads client.log whole and parses each line as a JSON object. A missing file gives an empty
 * list, and a line that fails to parse gives an empty object, which fails the level and category
 * match.
 */
#include "clientlogrecords.h"

#include <QFile>
#include <QJsonDocument>

QList<QJsonObject> clientLogRecords(const QString &directory, const QString &level, const QString &category)
{
    QFile file(directory + QStringLiteral("/logs/client.log"));
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("level")) == level && record.value(QStringLiteral("category")) == category)
            records << record;
    }
    return records;
}
