/*
 * Seals and opens one session's messages with AES-256-GCM, using a separate key for each
 * direction. The constructor picks the send and receive keys by role. seal numbers each message
 * with the next send counter and builds the nonce from it. open authenticates first and only then
 * requires the receive counter to rise. The counters live in the object, so one SessionCipher must
 * handle every message of its session in each direction.
 */
#include "protocol/e2e/sessioncipher.h"

#include "protocol/e2e/sessionkeys.h"
#include "protocol/openssl/opensslkeys.h"

#include <QByteArrayView>
#include <QtEndian>

#include <limits>

namespace mirel::protocol::e2e {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// GCM's 96-bit nonce: four zero bytes followed by the 8-byte big-endian counter, e.g. counter 1
// gives eleven zero bytes then 01.
constexpr int nonceSize = 12;

QByteArray counterBytes(quint64 counter)
{
    QByteArray bytes(SessionCipher::counterSize, '\0');
    qToBigEndian(counter, bytes.data());
    return bytes;
}

QByteArray nonceFor(const QByteArray &counter)
{
    return QByteArray(nonceSize - SessionCipher::counterSize, '\0') + counter;
}

unsigned char *writableBytesOf(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// Ciphertext followed by the tag; empty when OpenSSL fails.
QByteArray encrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                   const QByteArray &plain)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + SessionCipher::tagSize, '\0');
    int length = 0;
    int finalLength = 0;
    // The associated data is fed with a null output buffer before the plaintext. GCM adds no
    // padding, so the update and final lengths must sum to plain.size(). The tag fills the 16
    // bytes reserved after the ciphertext.
    if (!context || EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(associated), int(associated.size())) != 1
        || EVP_EncryptUpdate(context.get(), writableBytesOf(out), &length, bytesOf(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), writableBytesOf(out) + length, &finalLength) != 1
        || length + finalLength != plain.size()
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, SessionCipher::tagSize,
                               out.data() + plain.size())
               != 1)
        return {};
    return out;
}

// The plaintext, or nothing when the tag does not check.
std::optional<QByteArray> decrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                                  QByteArrayView cipherText, QByteArrayView tag)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(cipherText.size(), '\0');
    QByteArray expectedTag = tag.toByteArray(); // OpenSSL takes it as writable
    int length = 0;
    int finalLength = 0;
    // The tag must be set before DecryptFinal, which is where GCM checks it. A wrong key, nonce or
    // associated data, or altered ciphertext, fails there and gives nothing.
    if (!context || EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(associated), int(associated.size())) != 1
        || EVP_DecryptUpdate(context.get(), writableBytesOf(plain), &length, reinterpret_cast<const unsigned char *>(cipherText.data()),
                             int(cipherText.size()))
               != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, SessionCipher::tagSize, expectedTag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), writableBytesOf(plain) + length, &finalLength) != 1
        || length + finalLength != plain.size())
        return std::nullopt;
    return plain;
}

} // namespace

// A viewer sends with the viewer-to-host key and receives with host-to-viewer; a host does the
// reverse, so each side's sending key is the other's receiving key.
SessionCipher::SessionCipher(const SessionKeys &keys, Role localRole)
    : sendingKey(localRole == Role::Viewer ? keys.viewerToHostKey() : keys.hostToViewerKey())
    , receivingKey(localRole == Role::Viewer ? keys.hostToViewerKey() : keys.viewerToHostKey())
    , sessionIdBytes(keys.sessionId().toUtf8())
{
}

bool SessionCipher::travelsSealed(SignalingMessageType kind)
{
    switch (kind) {
    case SignalingMessageType::ScreenFrame:
    case SignalingMessageType::InputEvent:
    case SignalingMessageType::PermissionUpdate:
    case SignalingMessageType::QualityModeUpdate:
        return true;
    default:
        return false;
    }
}

qint64 SessionCipher::maxSealedBytes(SignalingMessageType kind)
{
    return maxMessageBytes(kind) + overhead;
}

QByteArray SessionCipher::associatedData(SignalingMessageType kind) const
{
    return QByteArrayLiteral("corvane-e2e-v1\n") + sessionIdBytes + '\n' + wireName(kind).toUtf8();
}

QByteArray SessionCipher::seal(SignalingMessageType kind, const QByteArray &plain)
{
    // The send counter stops at the largest quint64 because lastSent + 1 would wrap to 0 and reuse
    // a nonce.
    if (!travelsSealed(kind) || plain.size() > maxMessageBytes(kind)
        || lastSent == std::numeric_limits<quint64>::max())
        return {};
    const QByteArray counter = counterBytes(lastSent + 1);
    const QByteArray sealed = encrypt(sendingKey, nonceFor(counter), associatedData(kind), plain);
    if (sealed.isEmpty())
        return {};
    // lastSent advances only after encryption succeeds, so a failed seal spends no counter.
    ++lastSent;
    return counter + sealed;
}

SessionCipher::Opened SessionCipher::open(SignalingMessageType kind, const QByteArray &sealed)
{
    // Fewer than 24 bytes cannot hold a counter and a tag; exactly 24 bytes is an empty plaintext
    // and is accepted.
    if (!travelsSealed(kind) || sealed.size() < overhead || sealed.size() > maxSealedBytes(kind))
        return {std::nullopt, Drop::Malformed};
    const QByteArray counter = sealed.left(counterSize);
    const QByteArrayView whole(sealed);
    // Bytes 8 up to size − 16 are the ciphertext and the last 16 are the tag; e.g. 40 sealed bytes
    // carry 16 bytes of ciphertext.
    std::optional<QByteArray> plain = decrypt(receivingKey, nonceFor(counter), associatedData(kind),
                                              whole.sliced(counterSize, sealed.size() - overhead),
                                              whole.last(tagSize));
    if (!plain)
        return {std::nullopt, Drop::NotAuthentic};
    const quint64 number = qFromBigEndian<quint64>(counter.constData());
    // The replay check comes after authentication, so a forged counter cannot raise lastAccepted.
    // Any counter at or below the last one accepted is dropped, whether it is repeated or arrives
    // late; counter 0 is always dropped.
    if (number <= lastAccepted)
        return {std::nullopt, Drop::Replayed};
    lastAccepted = number;
    return {std::move(plain), std::nullopt};
}

} // namespace mirel::protocol::e2e
