#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::fuzz {

// A device with a fixed key, so that seeds can name it and the targets can
// sign as it: the blobs in the client's form and the derived public ID.
struct FuzzDevice {
    QByteArray privateKeyBlob;
    QByteArray publicKeyBlob;
    QString publicId;
};

constexpr int fuzzDeviceCount = 3;

// Devices 0 ("073 350 393"), 1 ("561 550 249") and 2 ("015 666 750").
const FuzzDevice &fuzzDevice(int index);

} // namespace mirel::fuzz
