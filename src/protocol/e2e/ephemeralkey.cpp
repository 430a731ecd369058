/*
 * Wraps an OpenSSL P-256 key pair used for one ECDH agreement. generate asks OpenSSL for a fresh
 * pair, while fromScalar rebuilds one from a fixed private scalar by computing d·G itself and
 * handing both to p256KeyFromPoint. publicPoint exports the uncompressed public point and agree
 * derives the shared X coordinate; both return empty bytes rather than an error on any failure.
 */
#include "protocol/e2e/ephemeralkey.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

namespace mirel::protocol::e2e {

namespace {

using Group = std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)>;
using Point = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>;

// d * G in uncompressed form; empty unless 0 < d < n.
QByteArray publicPointOf(const BIGNUM *scalar)
{
    const Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), &EC_GROUP_free);
    // Zero and any value at or above the group order are refused, since neither is a valid private
    // key; d = n, for example, would give the point at infinity.
    if (!group || BN_is_zero(scalar) || BN_cmp(scalar, EC_GROUP_get0_order(group.get())) >= 0)
        return {};
    const Point point(EC_POINT_new(group.get()), &EC_POINT_free);
    QByteArray encoded(EphemeralKey::pointSize, '\0');
    // The encoding must fill all 65 bytes exactly; a failed or shorter conversion returns empty.
    if (!point || EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                              reinterpret_cast<unsigned char *>(encoded.data()), size_t(encoded.size()), nullptr)
               != size_t(encoded.size()))
        return {};
    return encoded;
}

} // namespace

EphemeralKey::EphemeralKey(PKey key)
    : pair(std::move(key))
{
}

std::optional<EphemeralKey> EphemeralKey::generate()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    return EphemeralKey(std::move(key));
}

std::optional<EphemeralKey> EphemeralKey::fromScalar(const QByteArray &scalar)
{
    if (scalar.size() != scalarSize)
        return std::nullopt;
    // BN_clear_free wipes the scalar's memory when d goes out of scope, not just freeing it.
    const BigNumber d(BN_bin2bn(bytesOf(scalar), scalarSize, nullptr), &BN_clear_free);
    const QByteArray point = d ? publicPointOf(d.get()) : QByteArray();
    PKey key = p256KeyFromPoint(point, d.get());
    if (!key)
        return std::nullopt;
    return EphemeralKey(std::move(key));
}

QByteArray EphemeralKey::publicPoint() const
{
    QByteArray point(pointSize, '\0');
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(pair.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char *>(point.data()), size_t(point.size()),
                                        &length)
            != 1
        || length != size_t(pointSize) || point.at(0) != '\x04')
        return {};
    return point;
}

QByteArray EphemeralKey::agree(const QByteArray &peerPoint) const
{
    const PKey peer = p256KeyFromPoint(peerPoint, nullptr);
    if (!peer)
        return {};
    PKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.get(), nullptr), &EVP_PKEY_CTX_free);
    QByteArray secret(secretSize, '\0');
    size_t length = size_t(secret.size());
    // Passing 1 to set_peer_ex asks OpenSSL to validate the peer key before deriving, and a
    // derived length other than 32 bytes also returns empty.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_derive_set_peer_ex(context.get(), peer.get(), 1) != 1
        || EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) != 1
        || length != size_t(secretSize))
        return {};
    return secret;
}

} // namespace mirel::protocol::e2e
