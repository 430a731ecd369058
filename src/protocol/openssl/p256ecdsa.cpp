/*
 * Implements P256Ecdsa on OpenSSL. A device blob becomes an EVP key through the shared point
 * loader. Signing produces OpenSSL's DER signature and converts it to the fixed 64-byte r || s
 * form; verifying converts the other way before checking. Each helper reports failure with an
 * empty or null result, which the public methods pass on as empty or false.
 */
#include "protocol/p256ecdsa.h"

#include "protocol/openssl/opensslkeys.h"

#include <openssl/ecdsa.h>

namespace mirel::protocol {

namespace {

constexpr int coordinateSize = P256Ecdsa::coordinateSize;

using EcdsaSignature = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

// An EC key from the blob's X, Y and, for a private blob, d.
PKey keyFromBlob(const QByteArray &blob, bool withPrivate)
{
    if (!P256Ecdsa::hasLayout(blob, withPrivate))
        return PKey(nullptr, &EVP_PKEY_free);
    // Bytes 8 to 71 hold X and Y; the 0x04 prefix makes the 65-byte uncompressed point that the
    // loader expects.
    const QByteArray point = QByteArray(1, '\x04') + blob.mid(8, 2 * coordinateSize);
    // d follows X and Y at offset 72; BigNumber clears it when it is freed.
    BigNumber d(withPrivate ? BN_bin2bn(bytesOf(blob) + 8 + 2 * coordinateSize, coordinateSize, nullptr) : nullptr,
                &BN_clear_free);
    if (withPrivate && !d)
        return PKey(nullptr, &EVP_PKEY_free);
    return p256KeyFromPoint(point, d.get());
}

// OpenSSL speaks DER; the wire speaks r || s.
QByteArray derToP1363(const QByteArray &der)
{
    const unsigned char *cursor = bytesOf(der);
    EcdsaSignature signature(d2i_ECDSA_SIG(nullptr, &cursor, long(der.size())), &ECDSA_SIG_free);
    if (!signature)
        return {};
    QByteArray out(P256Ecdsa::signatureSize, '\0');
    auto *target = reinterpret_cast<unsigned char *>(out.data());
    // binpad left-pads each value with zeros to 32 bytes, so a short r or s still fills its half.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), target, coordinateSize) != coordinateSize
        || BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), target + coordinateSize, coordinateSize)
               != coordinateSize)
        return {};
    return out;
}

QByteArray p1363ToDer(const QByteArray &raw)
{
    if (raw.size() != P256Ecdsa::signatureSize)
        return {};
    EcdsaSignature signature(ECDSA_SIG_new(), &ECDSA_SIG_free);
    BIGNUM *r = BN_bin2bn(bytesOf(raw), coordinateSize, nullptr);
    BIGNUM *s = BN_bin2bn(bytesOf(raw) + coordinateSize, coordinateSize, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only on success, so they are freed here when
    // either is missing or setting fails.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, '\0');
    auto *cursor = reinterpret_cast<unsigned char *>(der.data());
    return i2d_ECDSA_SIG(signature.get(), &cursor) == length ? der : QByteArray();
}

} // namespace

QByteArray P256Ecdsa::sign(const QByteArray &privateKeyBlob, const QByteArray &message)
{
    const PKey key = keyFromBlob(privateKeyBlob, true);
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    // The first DigestSign, with a null buffer, only reports the largest DER size. The second call
    // writes the signature and may lower length, so the buffer is then cut to what was written.
    if (!key || !context || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, bytesOf(message), size_t(message.size())) != 1)
        return {};
    QByteArray der(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &length, bytesOf(message),
                       size_t(message.size()))
        != 1)
        return {};
    der.resize(qsizetype(length));
    return derToP1363(der);
}

bool P256Ecdsa::verify(const QByteArray &publicKeyBlob, const QByteArray &message, const QByteArray &signature)
{
    const QByteArray der = p1363ToDer(signature);
    // A signature that is not 64 bytes, or cannot be encoded, skips key loading and verifies as
    // false.
    const PKey key = der.isEmpty() ? PKey(nullptr, &EVP_PKEY_free) : keyFromBlob(publicKeyBlob, false);
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context
        || EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytesOf(der), size_t(der.size()), bytesOf(message),
                            size_t(message.size()))
           == 1;
}

} // namespace mirel::protocol
