#pragma once

#include <QByteArray>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

// OpenSSL objects owned by std::unique_ptr with their free functions, and the
// one way a P-256 key is made from a point: shared by the device signature
// and the session cryptography, on every build that uses OpenSSL.
namespace mirel::protocol {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using Params = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;

inline constexpr int p256PointSize = 65; // 0x04, X, Y

inline const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// A P-256 key from its 65-byte uncompressed point and, for a key pair, its
// private scalar. Null for any other encoding and for a point not on the curve.
inline PKey p256KeyFromPoint(const QByteArray &point, const BIGNUM *privateScalar)
{
    PKey none(nullptr, &EVP_PKEY_free);
    if (point.size() != p256PointSize || point.at(0) != '\x04')
        return none;
    ParamBuilder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                            size_t(point.size()))
               != 1
        || (privateScalar && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateScalar) != 1))
        return none;
    Params params(OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY *raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, privateScalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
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

} // namespace mirel::protocol
