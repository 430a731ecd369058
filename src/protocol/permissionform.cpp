/*
 * Rebuilds a permission object from the member table, copying only boolean values and using each
 * member's fallback otherwise. A value that is not an object gives all the fallbacks.
 */
#include "protocol/permissionform.h"

namespace mirel::protocol {

QJsonObject normalizePermissions(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    QJsonObject result;
    for (const PermissionMember &member : permissionMembers) {
        const QJsonValue given = object.value(member.name);
        result.insert(member.name, given.isBool() ? given.toBool() : member.fallback);
    }
    return result;
}

} // namespace mirel::protocol
