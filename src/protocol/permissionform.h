#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <array>

namespace mirel::protocol {

// The permission object's members, in their order, with the value each
// takes when it is missing or not a boolean.
struct PermissionMember {
    QLatin1String name;
    bool fallback;
};
inline constexpr std::array<PermissionMember, 5> permissionMembers{{
    {QLatin1String("view_screen"), true},
    {QLatin1String("control_input"), false},
    {QLatin1String("clipboard"), false},
    {QLatin1String("file_transfer"), false},
    {QLatin1String("system_audio"), false},
}};

// Exactly the five boolean members; anything else in value is dropped.
QJsonObject normalizePermissions(const QJsonValue &value);

} // namespace mirel::protocol
