/*
 * One remembered remote device: display name, public id and last known online state, compared
 * member by member.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace mirel::core {

struct RecentDevice {
    QString name;
    QString publicId;
    bool online = false;

    bool operator==(const RecentDevice &) const = default;
};

} // namespace mirel::core

Q_DECLARE_METATYPE(mirel::core::RecentDevice)
