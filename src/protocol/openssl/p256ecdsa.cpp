#include "protocol/p256ecdsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace mirel::protocol {

namespace {

constexpr int coordinateSize = P256Ecdsa::coordinateSize;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using Params = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// An EC key from the blob's X, Y and, for a private blob, d.
PKey keyFromBlob(const QByteArray &blob, bool withPrivate)
{
    PKey none(nullptr, &EVP_PKEY_free);
    if (!P256Ecdsa::hasLayout(blob, withPrivate))
        return none;
    const QByteArray point = QByteArray(1, '\x04') + blob.mid(8, 2 * coordinateSize);
    ParamBuilder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                            size_t(point.size()))
               != 1)
        return none;
    BigNumber d(nullptr, &BN_clear_free);
    if (withPrivate) {
        d.reset(BN_bin2bn(bytesOf(blob) + 8 + 2 * coordinateSize, coordinateSize, nullptr));
        if (!d || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1)
            return none;
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY *raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                             params.get())
               != 1)
        return none;
    PKey key(raw, &EVP_PKEY_free);
    // fromdata does not check that the point lies on the curve.
    PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return none;
    return key;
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
