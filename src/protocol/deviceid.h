#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::protocol {

// The public device ID of a key blob: SHA-256 of the blob, digit i = h[i] mod
// 10 for i = 0..8, written "ddd ddd ddd".
QString derivePublicId(const QByteArray &publicKeyBlob);

} // namespace mirel::protocol
