#pragma once

#include <QLatin1String>

// The JSON member names the client and the server both speak, in signaling
// messages and in the HTTP API's bodies.
namespace mirel::protocol::member {

// The signaling envelope: {"type": kind, "payload": {...}}.
inline constexpr QLatin1String type{"type"};
inline constexpr QLatin1String payload{"payload"};

// Devices and their keys.
inline constexpr QLatin1String deviceId{"device_id"};
inline constexpr QLatin1String publicDeviceId{"public_device_id"};
inline constexpr QLatin1String publicKey{"public_key"};
inline constexpr QLatin1String signature{"signature"};
inline constexpr QLatin1String nonce{"nonce"};

// Sessions and their parties.
inline constexpr QLatin1String sessionId{"session_id"};
inline constexpr QLatin1String hostDeviceId{"host_device_id"};
inline constexpr QLatin1String viewerDeviceId{"viewer_device_id"};
inline constexpr QLatin1String permissions{"permissions"};
inline constexpr QLatin1String requestedPermissions{"requested_permissions"};
inline constexpr QLatin1String reason{"reason"};
inline constexpr QLatin1String message{"message"};

// A party's signed ephemeral key for a session, and the registered device
// key the server vouches it was signed with.
inline constexpr QLatin1String e2e{"e2e"};
inline constexpr QLatin1String viewerPublicKey{"viewer_public_key"};
inline constexpr QLatin1String hostPublicKey{"host_public_key"};

} // namespace mirel::protocol::member
