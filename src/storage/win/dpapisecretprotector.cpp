/*
 * Wraps and unwraps secrets with the Windows data protection API for the current user, and ignores
 * the name argument. Qt byte arrays are lent to the API without copying. Each result the system
 * allocates is copied out, then wiped and freed.
 */
#include "storage/win/dpapisecretprotector.h"

#include <windows.h>
#include <dpapi.h>

namespace mirel {

namespace {

DATA_BLOB blobOf(const QByteArray &bytes)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    // The const is cast away only because the API's struct holds a non-const pointer.
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()));
    return blob;
}

// Copies the system's buffer and gives it back.
QByteArray takeBlob(DATA_BLOB &blob)
{
    QByteArray bytes(reinterpret_cast<const char *>(blob.pbData), qsizetype(blob.cbData));
    // Wipes the system's copy before freeing it, so the plain bytes do not stay in freed memory.
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

} // namespace

std::optional<QByteArray> DpapiSecretProtector::protect(const QByteArray &plain, const QString &)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"CorvaneSecret", nullptr, nullptr, nullptr, 0, &out))
        return std::nullopt;
    return takeBlob(out);
}

std::optional<QByteArray> DpapiSecretProtector::unprotect(const QByteArray &blob, const QString &)
{
    // An empty blob is refused before it reaches the system, with the same empty result as a
    // failed unwrap.
    if (blob.isEmpty())
        return std::nullopt;
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        return std::nullopt;
    return takeBlob(out);
}

// Every blob is reported as current, whatever its content.
bool DpapiSecretProtector::isCurrentForm(const QByteArray &) const
{
    return true;
}

} // namespace mirel
