/*
 * Signs and verifies ECDSA P-256 signatures over SHA-256 digests with Windows CNG. Each call
 * imports its key blob into a short-lived ImportedKey, which owns both the algorithm provider and
 * the key handle and releases them when the call returns. sign returns an empty array on any
 * failure or short output. verify rejects a signature of the wrong size before importing anything.
 * No state outlives a call.
 */
#include "protocol/p256ecdsa.h"

#include <QCryptographicHash>

#include <windows.h>
#include <bcrypt.h>

namespace mirel::protocol {

namespace {

// The blob layout is CNG's own ECCPUBLICBLOB / ECCPRIVATEBLOB, so keys import as they are.
class ImportedKey {
public:
    // Both handles stay null when the blob fails the layout check or the provider cannot be
    // opened. A failed import resets key to null but leaves provider open, so the destructor still
    // closes it.
    ImportedKey(const QByteArray &blob, bool isPrivate)
    {
        if (!P256Ecdsa::hasLayout(blob, isPrivate)
            || !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
            return;
        // CNG's input parameter is non-const, so the const blob is cast for the call.
        auto *bytes = reinterpret_cast<PUCHAR>(const_cast<char *>(blob.constData()));
        if (!BCRYPT_SUCCESS(BCryptImportKeyPair(provider, nullptr,
                                                isPrivate ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
                                                &key, bytes, ULONG(blob.size()), 0)))
            key = nullptr;
    }
    ~ImportedKey()
    {
        if (key)
            BCryptDestroyKey(key);
        if (provider)
            BCryptCloseAlgorithmProvider(provider, 0);
    }
    ImportedKey(const ImportedKey &) = delete;
    ImportedKey &operator=(const ImportedKey &) = delete;

    BCRYPT_KEY_HANDLE handle() const { return key; }

private:
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
};

QByteArray digestOf(const QByteArray &message)
{
    return QCryptographicHash::hash(message, QCryptographicHash::Sha256);
}

PUCHAR bytesOf(QByteArray &data)
{
    return reinterpret_cast<PUCHAR>(data.data());
}

} // namespace

QByteArray P256Ecdsa::sign(const QByteArray &privateKeyBlob, const QByteArray &message)
{
    const ImportedKey key(privateKeyBlob, true);
    if (!key.handle())
        return {};
    QByteArray digest = digestOf(message);
    // CNG answers with r || s already.
    QByteArray signature(signatureSize, '\0');
    ULONG written = 0;
    // Any CNG failure, or a byte count other than signatureSize, gives an empty result. Callers
    // therefore see either a full-size signature or nothing.
    if (!BCRYPT_SUCCESS(BCryptSignHash(key.handle(), nullptr, bytesOf(digest), ULONG(digest.size()),
                                       bytesOf(signature), ULONG(signature.size()), &written, 0))
        || written != ULONG(signatureSize))
        return {};
    return signature;
}

bool P256Ecdsa::verify(const QByteArray &publicKeyBlob, const QByteArray &message, const QByteArray &signature)
{
    // Checked first, so a wrongly sized signature costs no key import.
    if (signature.size() != signatureSize)
        return false;
    const ImportedKey key(publicKeyBlob, false);
    if (!key.handle())
        return false;
    QByteArray digest = digestOf(message);
    // A private copy, because bytesOf needs a non-const array and signature is const.
    QByteArray copy = signature;
    return BCRYPT_SUCCESS(BCryptVerifySignature(key.handle(), nullptr, bytesOf(digest), ULONG(digest.size()),
                                                bytesOf(copy), ULONG(copy.size()), 0));
}

} // namespace mirel::protocol
