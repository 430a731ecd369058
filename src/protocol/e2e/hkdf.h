#pragma once

#include <QByteArray>

namespace mirel::protocol::e2e {

// HKDF-SHA-256 (extract and expand); empty when OpenSSL fails.
QByteArray hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length);

} // namespace mirel::protocol::e2e
