#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mirel {

// Protects secrets for the current user: AES-256-GCM under a per-user key that
// lives outside the data directory, so a copied config.json cannot be opened
// by another account or on another machine.
// Blob layout: version byte, 12-byte nonce, ciphertext, 16-byte tag.
class SecretProtector {
public:
    // An empty path means the default key file in the user's configuration folder.
    explicit SecretProtector(const QString &keyFilePath = QString());

    static QString defaultKeyFilePath();

    std::optional<QByteArray> protect(const QByteArray &plain);
    std::optional<QByteArray> unprotect(const QByteArray &blob);

private:
    // Reads the key, creating it on first use when asked to.
    std::optional<QByteArray> key(bool createIfMissing);

    QString keyFilePath;
    QByteArray cachedKey;
};

} // namespace mirel
