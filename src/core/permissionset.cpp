/*
 * Maps Permission indexes onto PermissionSet's bool members through a table of member pointers.
 * The same table drives conversion to and from JSON in the wire form's member order, and the
 * static_assert ties the table's length to that form.
 */
#include "core/permissionset.h"

#include "protocol/permissionform.h"

#include <array>

namespace mirel::core {

namespace {

// In the order of the wire form's members (and of Permission).
constexpr std::array<bool PermissionSet::*, 5> fields{
    &PermissionSet::viewScreen, &PermissionSet::controlInput, &PermissionSet::clipboard,
    &PermissionSet::fileTransfer, &PermissionSet::systemAudio,
};
// Adding a permission on only one side stops the build instead of shifting names against members.
static_assert(fields.size() == protocol::permissionMembers.size());

bool inRange(int permission)
{
    // has(7) reads false and set(-1, true) does nothing.
    return permission >= 0 && permission < int(fields.size());
}

} // namespace

bool PermissionSet::has(int permission) const
{
    // The index picks a member by table position, so index 2 is clipboard only while the table
    // order matches Permission.
    return inRange(permission) && this->*fields[permission];
}

void PermissionSet::set(int permission, bool granted)
{
    if (inRange(permission))
        this->*fields[permission] = granted;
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
    for (size_t i = 0; i < fields.size(); ++i)
        object.insert(protocol::permissionMembers[i].name, permissions.*fields[i]);
    return object;
}

PermissionSet permissionsFromJson(const QJsonValue &value)
{
    // After normalizePermissions, each member is read with toBool, so anything it leaves absent or
    // non-boolean reads false.
    const QJsonObject object = protocol::normalizePermissions(value);
    PermissionSet permissions;
    for (size_t i = 0; i < fields.size(); ++i)
        permissions.*fields[i] = object.value(protocol::permissionMembers[i].name).toBool();
    return permissions;
}

} // namespace mirel::core
