#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>

namespace mirel::core {

enum class Permission { ViewScreen = 0, ControlInput = 1, Clipboard = 2, FileTransfer = 3, SystemAudio = 4 };

// What the host grants the viewer for one session.
struct PermissionSet {
    bool viewScreen = true;
    bool controlInput = false;
    bool clipboard = false;
    bool fileTransfer = false;
    bool systemAudio = false;

    // Out-of-range indexes read as false and are ignored when set.
    bool has(int permission) const;
    void set(int permission, bool granted);

    bool operator==(const PermissionSet &) const = default;
};

// View screen and control input, as a viewer asks by default.
PermissionSet defaultRequestedPermissions();

// Exactly the five boolean members.
QJsonObject permissionsToJson(const PermissionSet &permissions);
// Lenient: a member that is not a JSON boolean takes its default.
PermissionSet permissionsFromJson(const QJsonValue &value);

} // namespace mirel::core

Q_DECLARE_METATYPE(mirel::core::PermissionSet)
