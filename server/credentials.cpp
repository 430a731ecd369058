#include "credentials.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <argon2.h>

#include <array>

namespace mirel::server {
namespace {

constexpr uint32_t kParallelism = 1;
constexpr size_t kSaltLength = 16;
constexpr size_t kHashLength = 32;

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + count));
    return bytes;
}

} // namespace

QString hashPassword(const QString &password, const PasswordCost &cost)
{
    const QByteArray utf8 = password.toUtf8();
    const QByteArray salt = randomBytes(kSaltLength);
    const size_t encodedLength = argon2_encodedlen(cost.timeCost, cost.memoryKiB, kParallelism,
                                                   kSaltLength, kHashLength, Argon2_id);
    QByteArray encoded(qsizetype(encodedLength), '\0');
    const int result = argon2id_hash_encoded(cost.timeCost, cost.memoryKiB, kParallelism,
                                             utf8.constData(), size_t(utf8.size()),
                                             salt.constData(), kSaltLength, kHashLength,
                                             encoded.data(), encodedLength);
    if (result != ARGON2_OK)
        return {};
    return QString::fromLatin1(encoded.constData());
}

bool verifyPassword(const QString &password, const QString &encodedHash)
{
    if (!encodedHash.startsWith(QStringLiteral("$argon2id$")))
        return false;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray encoded = encodedHash.toLatin1();
    return argon2id_verify(encoded.constData(), utf8.constData(), size_t(utf8.size())) == ARGON2_OK;
}

QString generateToken()
{
    return QString::fromLatin1(randomBytes(32).toBase64(QByteArray::Base64UrlEncoding
                                                        | QByteArray::OmitTrailingEquals));
}

QString tokenDigest(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isPlausibleEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[^@\\s\\x{0}-\\x{1f}\\x{7f}]{1,64}@[^@\\s\\x{0}-\\x{1f}\\x{7f}.]+(\\.[^@\\s\\x{0}-\\x{1f}\\x{7f}.]+)+$"));
    return email.size() <= maxEmailLength && pattern.match(email).hasMatch();
}

} // namespace mirel::server
