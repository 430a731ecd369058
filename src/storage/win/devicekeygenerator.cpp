/*
 * Makes a fresh ECDSA P-256 key pair with Windows CNG and exports both halves as raw CNG blobs,
 * public and private. Each step that fails logs under the "identity" category and returns an empty
 * result. The CngHandles guard frees whatever was opened, on every return path. Each blob is
 * exported in two passes: first its size is asked for, then a buffer of that size is filled.
 */
#include "storage/devicekeygenerator.h"

#include "storage/clientlog.h"

#include <windows.h>
#include <bcrypt.h>

namespace mirel {

namespace {

void logFailure(const char *message)
{
    ClientLog::error(QStringLiteral("identity"), QString::fromLatin1(message));
}

// Releases the key before the provider, on every path.
struct CngHandles {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;

    ~CngHandles()
    {
        if (key)
            BCryptDestroyKey(key);
        if (provider)
            BCryptCloseAlgorithmProvider(provider, 0);
    }
};

// Passing no output buffer makes CNG report only the byte count that the blob of this type needs.
bool exportSize(BCRYPT_KEY_HANDLE key, LPCWSTR type, ULONG *size)
{
    return BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, type, nullptr, 0, size, 0));
}

// The blob must already be sized by exportSize. Afterwards it is cut down to the byte count CNG
// reports as written.
bool exportBlob(BCRYPT_KEY_HANDLE key, LPCWSTR type, QByteArray *blob)
{
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, type, reinterpret_cast<PUCHAR>(blob->data()),
                                        ULONG(blob->size()), &written, 0)))
        return false;
    blob->resize(qsizetype(written));
    return true;
}

} // namespace

std::optional<DeviceKeyBlobs> DeviceKeyGenerator::generate()
{
    // Declared before any step, so its destructor cleans up after every early return below.
    CngHandles handles;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handles.provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
        logFailure("Unable to open ECDSA P-256 provider.");
        return std::nullopt;
    }
    if (!BCRYPT_SUCCESS(BCryptGenerateKeyPair(handles.provider, &handles.key, 256, 0))) {
        logFailure("Unable to generate device key pair.");
        return std::nullopt;
    }
    // The key pair cannot be exported until it is finalized.
    if (!BCRYPT_SUCCESS(BCryptFinalizeKeyPair(handles.key, 0))) {
        logFailure("Unable to finalize device key pair.");
        return std::nullopt;
    }
    ULONG publicSize = 0;
    ULONG privateSize = 0;
    if (!exportSize(handles.key, BCRYPT_ECCPUBLIC_BLOB, &publicSize)
        || !exportSize(handles.key, BCRYPT_ECCPRIVATE_BLOB, &privateSize)) {
        logFailure("Unable to determine key export sizes.");
        return std::nullopt;
    }
    // Zero-filled buffers of the sizes reported above; they are filled in place below.
    DeviceKeyBlobs blobs{QByteArray(qsizetype(publicSize), '\0'), QByteArray(qsizetype(privateSize), '\0')};
    if (!exportBlob(handles.key, BCRYPT_ECCPUBLIC_BLOB, &blobs.publicBlob)
        || !exportBlob(handles.key, BCRYPT_ECCPRIVATE_BLOB, &blobs.privateBlob)) {
        logFailure("Unable to export device key pair.");
        return std::nullopt;
    }
    return blobs;
}

} // namespace mirel
