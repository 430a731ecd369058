#pragma once

#include "storage/secretprotector.h"

namespace mirel {

// AES-256-GCM under a per-user key that lives outside the data directory, so a
// copied config.json cannot be opened by another account or on another machine.
// Blob layout: version byte, 12-byte nonce, ciphertext, 16-byte tag. Version
// 2 binds each secret to its name (the associated data), so two stored
// secrets cannot be swapped; version 1 blobs are still read.
class KeyFileSecretProtector final : public SecretProtector {
public:
    // An empty path means the default key file in the user's configuration folder.
    explicit KeyFileSecretProtector(const QString &keyFilePath = QString());

    static QString defaultKeyFilePath();

    std::optional<QByteArray> protect(const QByteArray &plain, const QString &name) override;
    std::optional<QByteArray> unprotect(const QByteArray &blob, const QString &name) override;
    bool isCurrentForm(const QByteArray &blob) const override;

private:
    // Reads the key, creating it on first use when asked to.
    std::optional<QByteArray> key(bool createIfMissing);

    QString keyFilePath;
    QByteArray cachedKey;
};

} // namespace mirel
