/*
 * Encrypts secrets with AES-256-GCM under a 32-byte random key kept in its own 0600 file. The key
 * is created on the first protect and cached in cachedKey afterward. protect always writes version
 * 2 blobs, whose associated data carries the secret's name. unprotect accepts version 1 or 2 and
 * rebuilds the matching associated data, so a blob decrypts only under the name and version it was
 * written with. unprotect never creates the key, so while no key file exists every read fails. Any
 * OpenSSL failure returns nothing instead of partial output.
 */
#include "storage/linux/keyfilesecretprotector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel {

namespace {

constexpr char legacyBlobVersion = 1;
constexpr char blobVersion = 2;
constexpr int keySize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;
const QByteArray legacyAssociatedData = QByteArrayLiteral("CorvaneSecret");

// Version 2 appends a newline and the UTF-8 name to the shared prefix; version 1 uses the prefix
// alone and ignores the name.
QByteArray associatedDataFor(char version, const QString &name)
{
    if (version == legacyBlobVersion)
        return legacyAssociatedData;
    return legacyAssociatedData + '\n' + name.toUtf8();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

auto bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

auto bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// Writes a fresh key with O_EXCL so two starts racing cannot end with two keys.
bool writeNewKey(const QString &path, const QByteArray &key)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_EXCL fails if the file already exists, and mode 0600 makes the file owner-only from the
    // moment it is created.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fsync before close puts the key on disk before any secret is encrypted with it. A failed
    // write unlinks the file so no short key remains.
    const bool written = ::write(fd, key.constData(), key.size()) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        ::unlink(nativePath.constData());
    return written;
}

bool makePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // chmod after mkpath because mkpath's modes follow the umask. Only the last folder is
    // tightened.
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

} // namespace

KeyFileSecretProtector::KeyFileSecretProtector(const QString &keyFilePath)
    : keyFilePath(keyFilePath.isEmpty() ? defaultKeyFilePath() : keyFilePath)
{
}

QString KeyFileSecretProtector::defaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Corvane/secret.key");
}

std::optional<QByteArray> KeyFileSecretProtector::key(bool createIfMissing)
{
    // Once read, the key is never read from disk again for this object.
    if (!cachedKey.isEmpty())
        return cachedKey;

    QFile file(keyFilePath);
    if (!file.exists()) {
        if (!createIfMissing || !makePrivateFolder(QFileInfo(keyFilePath).absolutePath()))
            return std::nullopt;
        QByteArray fresh(keySize, '\0');
        if (RAND_priv_bytes(bytes(fresh), keySize) != 1)
            return std::nullopt;
        // A failed exclusive create is accepted when the file now exists, as when another process
        // created it first. The key is then read from that file, and fresh is discarded.
        if (!writeNewKey(keyFilePath, fresh) && !file.exists())
            return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stored = file.readAll();
    // A key file of any other length, e.g. 31 bytes, is refused rather than used.
    if (stored.size() != keySize)
        return std::nullopt;
    cachedKey = stored;
    return cachedKey;
}

bool KeyFileSecretProtector::isCurrentForm(const QByteArray &blob) const
{
    return !blob.isEmpty() && blob.at(0) == blobVersion;
}

std::optional<QByteArray> KeyFileSecretProtector::protect(const QByteArray &plain, const QString &name)
{
    const QByteArray associatedData = associatedDataFor(blobVersion, name);
    const auto secretKey = key(true);
    if (!secretKey)
        return std::nullopt;

    QByteArray nonce(nonceSize, '\0');
    // A new random nonce is drawn for every protect call.
    if (RAND_bytes(bytes(nonce), nonceSize) != 1)
        return std::nullopt;

    auto context = newContext();
    // GCM adds no padding, so the ciphertext is as long as plain and the Final step writes no
    // further bytes.
    QByteArray cipherText(plain.size(), '\0');
    QByteArray tag(tagSize, '\0');
    int length = 0;
    int finalLength = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(*secretKey), bytes(nonce)) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associatedData), associatedData.size()) == 1
        && EVP_EncryptUpdate(context.get(), bytes(cipherText), &length, bytes(plain), plain.size()) == 1
        && EVP_EncryptFinal_ex(context.get(), bytes(cipherText) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
    if (!ok)
        return std::nullopt;
    // E.g. a 32-byte secret becomes 1 + 12 + 32 + 16 = 61 bytes.
    return QByteArray(1, blobVersion) + nonce + cipherText + tag;
}

std::optional<QByteArray> KeyFileSecretProtector::unprotect(const QByteArray &blob, const QString &name)
{
    // The shortest accepted blob is 29 bytes: version, nonce and tag around an empty ciphertext.
    if (blob.size() < 1 + nonceSize + tagSize || (blob.at(0) != blobVersion && blob.at(0) != legacyBlobVersion))
        return std::nullopt;
    const QByteArray associatedData = associatedDataFor(blob.at(0), name);
    const auto secretKey = key(false);
    if (!secretKey)
        return std::nullopt;

    const QByteArray nonce = blob.mid(1, nonceSize);
    const QByteArray cipherText = blob.mid(1 + nonceSize, blob.size() - 1 - nonceSize - tagSize);
    // Not const, because SET_TAG takes the tag through a non-const pointer.
    QByteArray tag = blob.right(tagSize);

    auto context = newContext();
    QByteArray plain(cipherText.size(), '\0');
    int length = 0;
    int finalLength = 0;
    // DecryptFinal checks the tag, so a wrong key, wrong name or altered byte fails there and
    // nothing is returned.
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(*secretKey), bytes(nonce)) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associatedData), associatedData.size()) == 1
        && EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(cipherText), cipherText.size()) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace mirel
