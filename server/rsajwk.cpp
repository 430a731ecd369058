/*
 * Builds an OpenSSL RSA public key from a JWK object. The JWK must allow RS256 signatures. Its
 * base64url members "n" and "e" become big numbers, which are size-checked and then passed through
 * a parameter builder to EVP_PKEY_fromdata. Every failure returns a null key that carries its
 * deleter, and each intermediate OpenSSL object is owned by a handle that frees it on return.
 */
#include "rsajwk.h"

#include "base64url.h"

#include <openssl/rsa.h>

namespace mirel::server {
namespace {

protocol::BigNumber bigNumber(const QJsonObject &jwk, const QString &member)
{
    // The null value carries the same deleter type as a real number, so both paths return one
    // type.
    protocol::BigNumber none(nullptr, &BN_clear_free);
    const auto bytes = decodeBase64Url(jwk.value(member).toString().toLatin1());
    // A missing member reads as an empty string, which decodes to nothing and yields the null
    // number.
    if (!bytes || bytes->isEmpty())
        return none;
    return protocol::BigNumber(BN_bin2bn(protocol::bytesOf(*bytes), int(bytes->size()), nullptr), &BN_clear_free);
}

bool isForRs256Signatures(const QJsonObject &jwk)
{
    // "use" and "alg" are optional; when present they must allow RS256 signatures.
    const QJsonValue use = jwk.value(QStringLiteral("use"));
    const QJsonValue alg = jwk.value(QStringLiteral("alg"));
    // "kty" must be exactly "RSA". A "use" or "alg" that is present but not a string reads as
    // empty text and fails.
    return jwk.value(QStringLiteral("kty")).toString() == QLatin1String("RSA")
           && (use.isUndefined() || use.toString() == QLatin1String("sig"))
           && (alg.isUndefined() || alg.toString() == QLatin1String("RS256"));
}

} // namespace

protocol::PKey rsaKeyFromJwk(const QJsonObject &jwk)
{
    protocol::PKey none(nullptr, &EVP_PKEY_free);
    if (!isForRs256Signatures(jwk))
        return none;
    // The sizes are checked on the numbers, before OpenSSL builds a key.
    const protocol::BigNumber modulus = bigNumber(jwk, QStringLiteral("n"));
    const protocol::BigNumber exponent = bigNumber(jwk, QStringLiteral("e"));
    if (!modulus || !exponent)
        return none;
    const int bits = BN_num_bits(modulus.get());
    // For example, a 2048-bit modulus with exponent 65537 (17 bits, odd) passes, while a 1024-bit
    // modulus, an even exponent or exponent 1 returns null.
    if (bits < minRsaKeyBits || bits > maxRsaKeyBits || !BN_is_odd(exponent.get()) || BN_is_one(exponent.get())
        || BN_num_bits(exponent.get()) > 64)
        return none;

    protocol::ParamBuilder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1)
        return none;
    protocol::Params params(OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
    protocol::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    // The raw key is adopted only after EVP_PKEY_fromdata succeeds, so a failure leaves nothing to
    // free here.
    EVP_PKEY *raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return none;
    return protocol::PKey(raw, &EVP_PKEY_free);
}

} // namespace mirel::server
