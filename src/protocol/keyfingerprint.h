#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::protocol {

// What a session window shows of a device's public key, for users who want
// to compare it with what the other device shows.
class KeyFingerprint {
public:
    // The first 16 bytes of the SHA-256 of the public key blob as upper-case
    // hex in groups of four, e.g. "3F2A 9C01 ..." (eight groups). 128 bits
    // put making another key with the same text out of reach while staying
    // short enough to read aloud. Empty for a blob that is not a public key.
    static QString text(const QByteArray &publicKeyBlob);
};

} // namespace mirel::protocol
