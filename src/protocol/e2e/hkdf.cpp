/*
 * Derives key material with OpenSSL's HKDF over SHA-256. It fetches the algorithm, makes a context
 * from it and builds a parameter array that points at the caller's key, salt and info bytes. Any
 * failure along the way gives an empty array.
 */
#include "protocol/e2e/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace mirel::protocol::e2e {

namespace {

using Kdf = std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

OSSL_PARAM octets(const char *name, const QByteArray &bytes)
{
    // OpenSSL only reads input parameters; the type just lacks const.
    return OSSL_PARAM_construct_octet_string(name, const_cast<char *>(bytes.constData()), size_t(bytes.size()));
}

} // namespace

QByteArray hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length)
{
    const Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    const KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, &EVP_KDF_CTX_free);
    // A writable buffer, because the utf8-string parameter takes a non-const pointer; a size of 0
    // lets OpenSSL take the string's length itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, inputKey),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, '\0');
    // The length is checked before deriving, so a zero or negative request never reaches the
    // size_t conversion.
    if (!context || length <= 0
        || EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char *>(out.data()), size_t(length), params) != 1)
        return {};
    return out;
}

} // namespace mirel::protocol::e2e
