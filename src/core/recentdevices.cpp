/*
 * Keeps the list of recently seen remote devices. It is parsed from and written to a JSON array,
 * the server's session history and presence reports are merged into it, and a device that was just
 * used moves to the front. Two entries are the same device when their ids match after
 * normalizeDeviceId, so "ab-12" and "AB 12" collide. Parsing and rememberDevice trim the list to
 * maxRecentDevices, but mergeHistory and mergePresence do not, so the list can grow past that
 * limit until one of the trimming calls runs.
 */
#include "core/recentdevices.h"

#include "core/valueorfallback.h"
#include "protocol/wiremembers.h"

#include <QJsonObject>

namespace mirel::core {

namespace {

const QString unnamedDevice = QStringLiteral("Remote Device");

QString memberText(const QJsonObject &object, QLatin1String name)
{
    return object.value(name).toString().trimmed();
}

// Keeps the first maxRecentDevices entries and drops the rest from the end, which is the oldest
// end because rememberDevice prepends.
void cut(QList<RecentDevice> &devices)
{
    if (devices.size() > maxRecentDevices)
        devices.resize(maxRecentDevices);
}

} // namespace

QString normalizeDeviceId(const QString &id)
{
    // Example: " ab-12 cd " is trimmed to "ab-12 cd", upper-cased to "AB-12 CD", and then has its
    // space and hyphen removed, giving "AB12CD".
    QString normalized = id.trimmed().toUpper();
    normalized.remove(QLatin1Char(' '));
    normalized.remove(QLatin1Char('-'));
    return normalized;
}

int indexOfRecentDevice(const QList<RecentDevice> &devices, const QString &id)
{
    const QString wanted = normalizeDeviceId(id);
    // A linear scan that normalizes both sides on every step, so matching ignores case, spaces and
    // hyphens.
    for (int i = 0; i < devices.size(); ++i) {
        if (normalizeDeviceId(devices[i].publicId) == wanted)
            return i;
    }
    return -1;
}

QList<RecentDevice> parseRecentDevices(const QJsonValue &stored)
{
    QList<RecentDevice> devices;
    // A stored value that is not an array gives an empty list. Elements without a non-blank
    // public_id are skipped. Each id is kept trimmed but not normalized.
    for (const QJsonValue &element : stored.toArray()) {
        const QJsonObject object = element.toObject();
        const QString id = memberText(object, QLatin1String("public_id"));
        if (id.isEmpty())
            continue;
        devices.append({valueOrFallback(object.value(QLatin1String("name")), unnamedDevice), id,
                        object.value(QLatin1String("online")).toBool()});
    }
    cut(devices);
    return devices;
}

QJsonArray recentDevicesToJson(const QList<RecentDevice> &devices)
{
    QJsonArray array;
    for (const RecentDevice &device : devices)
        array.append(QJsonObject{{QStringLiteral("name"), device.name},
                                 {QStringLiteral("public_id"), device.publicId},
                                 {QStringLiteral("online"), device.online}});
    return array;
}

QList<RecentDevice> mergeHistory(const QList<RecentDevice> &old, const QJsonArray &sessions,
                                 const QString &ownId)
{
    const QString self = normalizeDeviceId(ownId);
    QList<RecentDevice> merged;
    // Each session names a host and a viewer, and the remote side is whichever of the two is not
    // this device. When the viewer's device id is absent, viewer_user_id is read instead.
    for (const QJsonValue &element : sessions) {
        const QJsonObject session = element.toObject();
        const QString host = memberText(session, protocol::member::hostDeviceId);
        QString viewer = memberText(session, protocol::member::viewerDeviceId);
        if (viewer.isEmpty())
            viewer = memberText(session, QLatin1String("viewer_user_id"));
        // Example: with ownId "ab-12" and a session whose host is "AB12", weHosted is true, so the
        // viewer's id and viewer_device_name are taken.
        const bool weHosted = normalizeDeviceId(host) == self;
        const QString remoteId = weHosted ? viewer : host;
        const QJsonValue name = session.value(QLatin1String(weHosted ? "viewer_device_name" : "host_device_name"));
        // Skips sessions with no remote id and sessions where both sides normalize to this device.
        if (remoteId.isEmpty() || normalizeDeviceId(remoteId) == self)
            continue;
        // The first session that mentions a device wins. History entries start offline because
        // history carries no presence.
        if (indexOfRecentDevice(merged, remoteId) < 0)
            merged.append({valueOrFallback(name, unnamedDevice), remoteId, false});
    }
    // Old entries that the history did not mention follow, keeping their order, names and online
    // flags.
    for (const RecentDevice &device : old) {
        if (indexOfRecentDevice(merged, device.publicId) < 0)
            merged.append(device);
    }
    return merged;
}

void mergePresence(QList<RecentDevice> &devices, const QJsonArray &presence, const QString &ownId)
{
    for (const QJsonValue &element : presence) {
        const QJsonObject object = element.toObject();
        const QString id = memberText(object, protocol::member::publicDeviceId);
        // Entries are skipped when the id is blank or equals ownId as trimmed text.
        if (id.isEmpty() || id == ownId)
            continue;
        const RecentDevice reported{valueOrFallback(object.value(QLatin1String("name")), unnamedDevice), id,
                                    object.value(QLatin1String("online")).toBool()};
        // A reported device replaces the matching entry in place, name and online flag included,
        // so its position is kept. An unknown device goes to the end.
        const int index = indexOfRecentDevice(devices, id);
        if (index < 0)
            devices.append(reported);
        else
            devices[index] = reported;
    }
}

bool rememberDevice(QList<RecentDevice> &devices, const QString &id, const QString &name, bool online,
                    const QString &ownId)
{
    const QString trimmedId = id.trimmed();
    // Refusing blank ids and ownId keeps this device off its own list. The comparison is on
    // trimmed text.
    if (trimmedId.isEmpty() || trimmedId == ownId)
        return false;
    const int index = indexOfRecentDevice(devices, trimmedId);
    // Removing an existing match first keeps each device to one entry. The front entry then
    // carries the spelling of the id just given.
    if (index >= 0)
        devices.removeAt(index);
    devices.prepend({valueOrFallback(name, unnamedDevice), trimmedId, online});
    // Prepending can push the list one entry past the limit, and cut drops the last entry.
    cut(devices);
    return true;
}

} // namespace mirel::core
