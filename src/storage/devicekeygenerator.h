#pragma once

#include "protocol/p256ecdsa.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace mirel {

// An ECDSA P-256 key pair in the portable blob layout the server and other
// builds expect: little-endian magic, little-endian key length 32, then X and
// Y (and d for the private blob), each 32 bytes big-endian.
struct DeviceKeyBlobs {
    QByteArray publicBlob;
    QByteArray privateBlob;
};

class DeviceKeyGenerator {
public:
    static constexpr quint32 publicMagic = protocol::P256Ecdsa::publicMagic;
    static constexpr quint32 privateMagic = protocol::P256Ecdsa::privateMagic;
    static constexpr int coordinateSize = protocol::P256Ecdsa::coordinateSize;

    // Makes a fresh pair; on failure logs which step failed and returns nothing.
    static std::optional<DeviceKeyBlobs> generate();
};

} // namespace mirel
