#pragma once

#include "store.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mirel::server {

// The signaling link's proof of possession: a signed "register_device"
// whose key is the device's own (the pinned key, or for a device never seen
// the key its ID is derived from) and whose signature answers the link's
// auth_challenge.
class RegistrationProof
{
public:
    enum class Result { Proven, ProvenNewDevice, Refused, StoreFailed };
    struct Outcome {
        Result result = Result::Refused;
        QByteArray publicKey;  // the proven key (to pin, for a new device)
        QString problem;       // why the proof was refused
    };

    static constexpr int maxSignatureChars = 128;
    static constexpr int maxKeyChars = 256;

    // A fresh challenge: Base64 of 32 random bytes.
    static QString newNonce();
    // True when the payload carries a signature at all; unsigned ones are
    // the earlier protocol's and prove nothing.
    static bool isSigned(const QJsonObject &payload);
    static Outcome check(IStore *store, const QString &linkDeviceId, const QString &nonce,
                         const QJsonObject &payload);
    // The payload's key when it is the device's own; Refused or StoreFailed
    // otherwise. With device signatures off this alone is the proof, as the
    // earlier protocol had it.
    static Outcome checkKeyOnly(IStore *store, const QString &linkDeviceId, const QJsonObject &payload);
};

} // namespace mirel::server
