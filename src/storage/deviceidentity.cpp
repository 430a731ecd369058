/*
 * Loads or creates the installation's key pair, along with the public ID and fingerprint derived
 * from it, all kept in the ConfigStore passed in. That store must already be loaded, or every part
 * reads as missing. The public values sit as plain settings under device.* keys. The private blob
 * is a protected secret, read again on every sign rather than held in memory. loadOrCreate tries
 * load first and makes a new pair only when some part is missing or unreadable.
 */
#include "storage/deviceidentity.h"

#include "protocol/deviceid.h"
#include "protocol/devicesignature.h"
#include "protocol/wiremembers.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/devicekeygenerator.h"

#include <QCryptographicHash>
#include <QStringList>

namespace mirel {

namespace {

const QString publicIdKey = QStringLiteral("device.public_id");
const QString fingerprintKey = QStringLiteral("device.fingerprint");
const QString publicKeyKey = QStringLiteral("device.public_key");
const QString privateKeyKey = QStringLiteral("device.private_key");

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

DeviceIdentity::DeviceIdentity(ConfigStore *config) : config(config) {}

bool DeviceIdentity::loadOrCreate()
{
    return load() || create();
}

bool DeviceIdentity::load()
{
    const QString storedId = config->value(publicIdKey).toString();
    const QString storedFingerprint = config->value(fingerprintKey).toString();
    const QString storedKey = config->value(publicKeyKey).toString();
    // All three public values must be present and the private key must decrypt; otherwise
    // loadOrCreate falls through to create().
    if (storedId.isEmpty() || storedFingerprint.isEmpty() || storedKey.isEmpty())
        return false;
    // The decrypted key is discarded here; this only proves that it is readable.
    if (!config->readSecret(privateKeyKey))
        return false;
    id = storedId;
    fingerprintText = storedFingerprint;
    // The ID and fingerprint are taken as stored, not recomputed from the key.
    publicKey = QByteArray::fromBase64(storedKey.toLatin1());
    return true;
}

bool DeviceIdentity::create()
{
    const auto blobs = DeviceKeyGenerator::generate();
    if (!blobs)
        return false;

    publicKey = blobs->publicBlob;
    id = derivePublicId(publicKey);
    fingerprintText = deriveFingerprint(sha256(publicKey));

    config->setValue(publicIdKey, id);
    config->setValue(fingerprintKey, fingerprintText);
    config->setValue(publicKeyKey, publicKeyBase64());
    // A failed save is logged by the store; the next start then makes a new identity.
    config->save();
    // writeSecret protects the private blob under device.private_key and saves the whole document
    // a second time.
    config->writeSecret(privateKeyKey, blobs->privateBlob);

    ClientLog::info(QStringLiteral("identity"), QStringLiteral("Created device identity."),
                    {{protocol::member::publicDeviceId, id}});
    return true;
}

QString DeviceIdentity::publicId() const
{
    return id;
}

QString DeviceIdentity::fingerprint() const
{
    return fingerprintText;
}

QString DeviceIdentity::publicKeyBase64() const
{
    return QString::fromLatin1(publicKey.toBase64());
}

QString DeviceIdentity::sign(const QByteArray &message) const
{
    const std::optional<QByteArray> privateKey = config->readSecret(privateKeyKey);
    if (!privateKey)
        return {};
    // Empty when the private key cannot be read; DeviceSignature does the signing itself.
    return protocol::DeviceSignature::signBase64(*privateKey, message);
}

QString DeviceIdentity::derivePublicId(const QByteArray &publicKeyBlob)
{
    return protocol::derivePublicId(publicKeyBlob);
}

QString DeviceIdentity::deriveFingerprint(const QByteArray &digest)
{
    QStringList groups;
    // Takes the bytes in pairs at offsets 0 to 14. A 32-byte digest starting 1a 2b 3c 4d gives
    // "1A2B:3C4D:…" with eight groups. A 5-byte digest gives three groups, the last holding only
    // two hex digits.
    for (int offset = 0; offset < 16 && offset < digest.size(); offset += 2)
        groups << QString::fromLatin1(digest.mid(offset, 2).toHex().toUpper());
    return groups.join(QLatin1Char(':'));
}

} // namespace mirel
