#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The records of <directory>/logs/client.log at one level and in one category.
QList<QJsonObject> clientLogRecords(const QString &directory, const QString &level, const QString &category);
