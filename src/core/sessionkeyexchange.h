#pragma once

#include "protocol/keyoffer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mirel::protocol::e2e {
class EphemeralKey;
}

namespace mirel::core {

// This side's fresh key for one session and the signed offer that carries it.
struct OwnKeyOffer {
    // Shared so an answer that waits for the server can hold it.
    std::shared_ptr<const protocol::e2e::EphemeralKey> key;
    protocol::KeyOffer offer;
};

// The "e2e" offers of a session request and its acceptance: each party signs
// its ephemeral key with its device key, and each checks the other's
// signature against the device key its ID derives from.
class SessionKeyExchange {
public:
    // Signs a text with this device's key: Base64, empty on failure.
    using Signer = std::function<QString(const QByteArray &text)>;

    // Nothing when no key could be made or signed.
    static std::optional<OwnKeyOffer> viewerOffer(const Signer &sign, const QString &viewerId,
                                                  const QString &target);
    static std::optional<OwnKeyOffer> hostOffer(const Signer &sign, const QString &sessionId,
                                                const QString &viewerKey);

    // Whether the viewer's offer was signed by the device key (Base64 blob)
    // that its ID derives from.
    static bool viewerOfferHolds(const protocol::KeyOffer &offer, const QString &viewerId,
                                 const QString &viewerDeviceKey);
    // Whether the host's offer answers this session and viewer key, signed by
    // the device key its ID derives from.
    static bool hostOfferHolds(const protocol::KeyOffer &offer, const QString &hostId, const QString &sessionId,
                               const QString &viewerKey, const QString &hostDeviceKey);

private:
    static std::optional<OwnKeyOffer> signedOffer(const Signer &sign,
                                                  const std::function<QByteArray(const QString &key)> &text);
    static bool signedBy(const QString &deviceKey, const QString &deviceId, const QByteArray &text,
                         const QString &signature);
};

} // namespace mirel::core
