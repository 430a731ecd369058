/*
 * Generates a P-256 key pair through OpenSSL's EVP interface and exports it into the portable
 * blobs. Each blob is an 8-byte header of magic and coordinate size, then the public X and Y and,
 * for the private blob, the scalar d. Each value is left-padded to coordinateSize bytes. A failing
 * step logs one message and returns nothing. The unique_ptr deleters free the context, key and big
 * numbers on every path.
 */
#include "storage/devicekeygenerator.h"

#include "storage/clientlog.h"

#include <QtEndian>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>

namespace mirel {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

void logFailure(const char *message)
{
    ClientLog::error(QStringLiteral("identity"), QString::fromLatin1(message));
}

QByteArray header(quint32 magic)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(magic, bytes.data());
    // Both header fields are little-endian, e.g. the value 32 is written as the bytes 20 00 00 00.
    qToLittleEndian<quint32>(DeviceKeyGenerator::coordinateSize, bytes.data() + 4);
    return bytes;
}

std::optional<QByteArray> coordinate(const EVP_PKEY *key, const char *name)
{
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return std::nullopt;
    // BN_clear_free wipes the number before freeing it, which matters for the private scalar d.
    BigNumber number(raw, &BN_clear_free);
    QByteArray bytes(DeviceKeyGenerator::coordinateSize, '\0');
    // Zero-pads on the left to exactly coordinateSize bytes, so a value with leading zero bytes
    // keeps its fixed width. A value that does not fit fails.
    if (BN_bn2binpad(number.get(), reinterpret_cast<unsigned char *>(bytes.data()), bytes.size()) != bytes.size())
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<DeviceKeyBlobs> DeviceKeyGenerator::generate()
{
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1
        || EVP_PKEY_CTX_set_group_name(context.get(), "P-256") != 1) {
        logFailure("Unable to open ECDSA P-256 provider.");
        return std::nullopt;
    }

    EVP_PKEY *rawKey = nullptr;
    if (EVP_PKEY_generate(context.get(), &rawKey) != 1) {
        logFailure("Unable to generate device key pair.");
        return std::nullopt;
    }
    // Owned from here, so every later return frees the key.
    PKey key(rawKey, &EVP_PKEY_free);

    const auto x = coordinate(key.get(), OSSL_PKEY_PARAM_EC_PUB_X);
    const auto y = coordinate(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y);
    const auto d = coordinate(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    if (!x || !y || !d) {
        logFailure("Unable to export device key pair.");
        return std::nullopt;
    }
    return DeviceKeyBlobs{header(publicMagic) + *x + *y, header(privateMagic) + *x + *y + *d};
}

} // namespace mirel
