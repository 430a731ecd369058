/*
 * Builds and checks the signed ephemeral-key offers of a session. viewerOffer and hostOffer both
 * go through signedOffer: it makes a fresh key, Base64-encodes its public point and has the
 * caller's Signer sign the role's text around that key. The checks rebuild the same text from the
 * received offer and the expected IDs, then hand it to signedBy. signedBy first requires the
 * device key to belong to the claimed device ID, and only then verifies the signature. Offers and
 * checks share the SignedKeyText builders, so both sides build byte-identical texts.
 */
#include "core/sessionkeyexchange.h"

#include "core/knownpeerkeys.h"
#include "protocol/devicesignature.h"
#include "protocol/e2e/ephemeralkey.h"
#include "protocol/e2e/signedkeytext.h"

namespace mirel::core {

using protocol::e2e::EphemeralKey;
using protocol::e2e::SignedKeyText;

std::optional<OwnKeyOffer> SessionKeyExchange::signedOffer(
    const Signer &sign, const std::function<QByteArray(const QString &key)> &text)
{
    // If no key can be generated, nothing is signed and no offer exists.
    auto key = EphemeralKey::generate();
    if (!key)
        return std::nullopt;
    const QString keyText = QString::fromLatin1(key->publicPoint().toBase64());
    // An empty signature means the Signer failed, so the offer is dropped rather than sent
    // unsigned.
    const QString signature = sign(text(keyText));
    if (signature.isEmpty())
        return std::nullopt;
    protocol::KeyOffer offer;
    offer.key = keyText;
    offer.signature = signature;
    // The key moves into a shared pointer, so the private half can wait with the caller while the
    // offer travels.
    return OwnKeyOffer{std::make_shared<const EphemeralKey>(std::move(*key)), offer};
}

std::optional<OwnKeyOffer> SessionKeyExchange::viewerOffer(const Signer &sign, const QString &viewerId,
                                                           const QString &target)
{
    auto own = signedOffer(sign, [&](const QString &key) { return SignedKeyText::viewerKeyText(viewerId, target, key); });
    // The target is copied in after signing but was already bound into the signed text;
    // viewerOfferHolds rebuilds that text from offer.target.
    if (own)
        own->offer.target = target;
    return own;
}

std::optional<OwnKeyOffer> SessionKeyExchange::hostOffer(const Signer &sign, const QString &sessionId,
                                                         const QString &viewerKey)
{
    return signedOffer(sign, [&](const QString &key) { return SignedKeyText::hostKeyText(sessionId, viewerKey, key); });
}

bool SessionKeyExchange::signedBy(const QString &deviceKey, const QString &deviceId, const QByteArray &text,
                                  const QString &signature)
{
    // The key must derive the claimed ID before any signature work, so a valid signature by some
    // other device's key still fails.
    if (!KnownPeerKeys::belongsTo(deviceKey, deviceId))
        return false;
    const QByteArray blob = QByteArray::fromBase64(deviceKey.toLatin1());
    return protocol::DeviceSignature::verifyBase64(blob, text, signature);
}

bool SessionKeyExchange::viewerOfferHolds(const protocol::KeyOffer &offer, const QString &viewerId,
                                          const QString &viewerDeviceKey)
{
    // An offer without a target is refused before any verification.
    return !offer.target.isEmpty()
           && signedBy(viewerDeviceKey, viewerId, SignedKeyText::viewerKeyText(viewerId, offer.target, offer.key),
                       offer.signature);
}

bool SessionKeyExchange::hostOfferHolds(const protocol::KeyOffer &offer, const QString &hostId,
                                        const QString &sessionId, const QString &viewerKey,
                                        const QString &hostDeviceKey)
{
    return signedBy(hostDeviceKey, hostId, SignedKeyText::hostKeyText(sessionId, viewerKey, offer.key),
                    offer.signature);
}

} // namespace mirel::core
