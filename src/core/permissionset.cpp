#include "core/permissionset.h"

#include <array>

namespace mirel::core {

namespace {

struct PermissionField {
    const char *wireName;
    bool PermissionSet::*flag;
    bool defaultValue;
};

constexpr std::array<PermissionField, 5> fields{{
    {"view_screen", &PermissionSet::viewScreen, true},
    {"control_input", &PermissionSet::controlInput, false},
    {"clipboard", &PermissionSet::clipboard, false},
    {"file_transfer", &PermissionSet::fileTransfer, false},
    {"system_audio", &PermissionSet::systemAudio, false},
}};

bool inRange(int permission)
{
    return permission >= 0 && permission < int(fields.size());
}

} // namespace

bool PermissionSet::has(int permission) const
{
    return inRange(permission) && this->*fields[permission].flag;
}

void PermissionSet::set(int permission, bool granted)
{
    if (inRange(permission))
        this->*fields[permission].flag = granted;
}

PermissionSet defaultRequestedPermissions()
{
    PermissionSet permissions;
    permissions.controlInput = true;
    return permissions;
}

QJsonObject permissionsToJson(const PermissionSet &permissions)
{
    QJsonObject object;
    for (const PermissionField &field : fields)
        object.insert(QLatin1String(field.wireName), permissions.*field.flag);
    return object;
}

PermissionSet permissionsFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    PermissionSet permissions;
    for (const PermissionField &field : fields) {
        const QJsonValue member = object.value(QLatin1String(field.wireName));
        permissions.*field.flag = member.isBool() ? member.toBool() : field.defaultValue;
    }
    return permissions;
}

} // namespace mirel::core
