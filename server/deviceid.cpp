#include "deviceid.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace mirel::server {
namespace {

constexpr quint32 kEccPublicP256Magic = 0x31534345; // "ECS1"
constexpr qsizetype kCoordinateSize = 32;
constexpr qsizetype kBlobSize = 8 + 2 * kCoordinateSize;
const char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

bool isPointOnP256(const QByteArray &x, const QByteArray &y)
{
    QByteArray point;
    point.append(char(0x04));
    point.append(x);
    point.append(y);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!ctx)
        return false;
    char group[] = "P-256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), size_t(point.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *key = nullptr;
    bool valid = EVP_PKEY_fromdata_init(ctx) > 0
                 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
    if (valid) {
        EVP_PKEY_CTX *checkCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        valid = checkCtx && EVP_PKEY_public_check(checkCtx) > 0;
        EVP_PKEY_CTX_free(checkCtx);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    return valid;
}

} // namespace

bool isValidPublicKeyBlob(const QByteArray &blob)
{
    if (blob.size() != kBlobSize)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    if (qFromLittleEndian<quint32>(bytes) != kEccPublicP256Magic
        || qFromLittleEndian<quint32>(bytes + 4) != quint32(kCoordinateSize))
        return false;
    return isPointOnP256(blob.mid(8, kCoordinateSize), blob.mid(8 + kCoordinateSize, kCoordinateSize));
}

QString normalizeDeviceId(const QString &text)
{
    QString normalized = text.trimmed().toUpper();
    normalized.remove(QLatin1Char(' '));
    normalized.remove(QLatin1Char('-'));
    return normalized;
}

QString publicIdFromNormalized(const QString &normalized)
{
    if (normalized.size() != 9)
        return {};
    for (const QChar c : normalized) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return normalized.left(3) + QLatin1Char(' ') + normalized.mid(3, 3) + QLatin1Char(' ')
           + normalized.mid(6, 3);
}

QString canonicalPublicId(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 11 || trimmed.at(3) != QLatin1Char(' ') || trimmed.at(7) != QLatin1Char(' '))
        return {};
    return publicIdFromNormalized(normalizeDeviceId(trimmed)) == trimmed ? trimmed : QString();
}

QString generateOneTimeCode()
{
    QString code;
    for (int i = 0; i < 6; ++i)
        code.append(QLatin1Char(kCodeAlphabet[QRandomGenerator::system()->generate() >> 27]));
    return code;
}

QString normalizeOneTimeCode(const QString &text)
{
    const QString normalized = normalizeDeviceId(text);
    if (normalized.size() != 6)
        return {};
    for (const QChar c : normalized) {
        if (!QLatin1String(kCodeAlphabet).contains(c))
            return {};
    }
    return normalized;
}

QString displayOneTimeCode(const QString &normalized)
{
    return normalized.left(3) + QLatin1Char('-') + normalized.mid(3);
}

} // namespace mirel::server
