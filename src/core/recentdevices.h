#pragma once

#include "core/recentdevice.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

// The rules that keep the list of recent devices: which entries are the same
// device, how the server's history and presence merge into it, its stored form.
namespace mirel::core {

constexpr int maxRecentDevices = 20;

// Trimmed, upper-cased, without spaces and hyphens.
QString normalizeDeviceId(const QString &id);
// The first entry that is the same device, or -1.
int indexOfRecentDevice(const QList<RecentDevice> &devices, const QString &id);

QList<RecentDevice> parseRecentDevices(const QJsonValue &stored);
QJsonArray recentDevicesToJson(const QList<RecentDevice> &devices);

// The remote side of every session in the history (newest first as the
// server sends them), then the old entries it did not mention.
QList<RecentDevice> mergeHistory(const QList<RecentDevice> &old, const QJsonArray &sessions,
                                 const QString &ownId);
// Updates or appends the devices the server reports.
void mergePresence(QList<RecentDevice> &devices, const QJsonArray &presence, const QString &ownId);
// Moves the device to the front; false when the id is blank or our own.
bool rememberDevice(QList<RecentDevice> &devices, const QString &id, const QString &name, bool online,
                    const QString &ownId);

} // namespace mirel::core
