#pragma once

#include <QByteArray>
#include <QString>

namespace mirel {

class ConfigStore;

// The installation's permanent identity: an ECDSA P-256 key pair, the
// nine-digit public ID people read out to each other, and a fingerprint.
class DeviceIdentity {
public:
    explicit DeviceIdentity(ConfigStore *config);

    bool loadOrCreate();
    bool load();
    bool create();

    QString publicId() const;
    QString fingerprint() const;
    QString publicKeyBase64() const;
    // Base64 of the 64-byte r || s signature of message with the device key;
    // empty when the key cannot be read or used.
    QString sign(const QByteArray &message) const;

    // "ddd ddd ddd" from the first nine bytes of SHA-256 of the public blob.
    static QString derivePublicId(const QByteArray &publicKeyBlob);
    // Up to eight groups of four upper-case hex digits from the digest's first 16 bytes.
    static QString deriveFingerprint(const QByteArray &digest);

private:
    ConfigStore *config;
    QString id;
    QString fingerprintText;
    QByteArray publicKey;
};

} // namespace mirel
