/*
 * Decides whether a signaling link's register_device payload proves the device's key. checkKeyOnly
 * requires the claimed ID to match the link's ID and decodes the Base64 key. It accepts the key
 * when it equals the stored key, or, when there is no record, when it is a valid key blob whose
 * derived ID is the link's ID. check also requires a signature over the challenge text built from
 * the device ID and the nonce that newNonce issued. That signature is verified with the key
 * checkKeyOnly accepted.
 */
#include "registrationproof.h"

#include "deviceid.h"

#include "protocol/devicesignature.h"
#include "protocol/wiremembers.h"

#include <QRandomGenerator>

#include <array>

namespace mirel::server {
namespace {

using mirel::protocol::DeviceSignature;

RegistrationProof::Outcome refused(const QString &problem)
{
    return {RegistrationProof::Result::Refused, {}, problem};
}

} // namespace

QString RegistrationProof::newNonce()
{
    // The nonce is drawn as 32-bit words and then read back as exactly challengeNonceBytes bytes.
    // For the 32 bytes the header states, that is 8 words and 44 Base64 characters.
    std::array<quint32, DeviceSignature::challengeNonceBytes / sizeof(quint32)> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), DeviceSignature::challengeNonceBytes);
    return QString::fromLatin1(bytes.toBase64());
}

bool RegistrationProof::isSigned(const QJsonObject &payload)
{
    const QJsonValue signature = payload.value(protocol::member::signature);
    // An absent, null or empty-string signature counts as unsigned. Any other value, such as a
    // number, counts as signed, and check then refuses it as malformed because its toString() is
    // empty.
    return !signature.isUndefined() && !signature.isNull() && signature != QJsonValue(QString());
}

RegistrationProof::Outcome RegistrationProof::checkKeyOnly(IStore *store, const QString &linkDeviceId,
                                                           const QJsonObject &payload)
{
    // Both IDs are normalized, so two spellings of the same ID compare equal.
    const QString claimedId = normalizeDeviceId(payload.value(protocol::member::publicDeviceId).toString());
    if (claimedId != normalizeDeviceId(linkDeviceId))
        return refused(QStringLiteral("register_device names another device than this link."));
    const QString keyText = payload.value(protocol::member::publicKey).toString().trimmed();
    const QString keyProblem = QStringLiteral("register_device must carry this device's registered public key.");
    // The length is checked before decoding, so oversized input is refused without any decoding
    // work.
    if (keyText.size() > maxKeyChars)
        return refused(keyProblem);
    // With AbortOnBase64DecodingErrors, bad Base64 yields an empty result, which the ownership
    // test below refuses.
    const auto key = QByteArray::fromBase64Encoding(keyText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool failed = false;
    const auto device = store->device(linkDeviceId, &failed);
    // A store failure is reported apart from a refusal, so the caller can tell an outage from a
    // bad proof.
    if (failed)
        return {Result::StoreFailed, {}, QStringLiteral("The server could not check the device registration.")};
    // A known device must present exactly its pinned bytes. An unknown device's key must be
    // well-formed and must derive the link's ID.
    const bool own = key && !(*key).isEmpty()
                     && (device ? device->publicKey == *key
                                : isValidPublicKeyBlob(*key) && derivePublicId(*key) == linkDeviceId);
    if (!own)
        return refused(keyProblem);
    return {device ? Result::Proven : Result::ProvenNewDevice, *key, {}};
}

RegistrationProof::Outcome RegistrationProof::check(IStore *store, const QString &linkDeviceId,
                                                    const QString &nonce, const QJsonObject &payload)
{
    const QString signature = payload.value(protocol::member::signature).toString();
    // An empty or overlong signature is refused before any store lookup.
    if (signature.isEmpty() || signature.size() > maxSignatureChars)
        return refused(QStringLiteral("register_device carries a malformed signature."));
    Outcome outcome = checkKeyOnly(store, linkDeviceId, payload);
    // The signature is verified only once the key is proven. A Refused or StoreFailed outcome from
    // checkKeyOnly is returned unchanged.
    if ((outcome.result == Result::Proven || outcome.result == Result::ProvenNewDevice)
        && !DeviceSignature::verifyBase64(outcome.publicKey,
                                          DeviceSignature::signalingChallengeText(linkDeviceId, nonce), signature))
        return refused(QStringLiteral("register_device's signature does not answer this link's auth_challenge."));
    return outcome;
}

} // namespace mirel::server
