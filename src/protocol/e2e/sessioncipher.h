#pragma once

#include "protocol/e2e/role.h"
#include "protocol/signalingkind.h"

#include <QByteArray>

#include <optional>

namespace mirel::protocol::e2e {

class SessionKeys;

// Seals and opens one session's private messages with AES-256-GCM, one key
// per direction.
//
// Sealed bytes: an 8-byte big-endian counter, the ciphertext, the 16-byte
// tag. The nonce is 4 zero bytes and that counter, which starts at 1 and
// only grows, so no nonce repeats under a key. The associated data,
// "corvane-e2e-v1\n" + session id + "\n" + the kind's wire name, binds a
// message to its session and kind, so a relay cannot move it to another
// session or have it read as another kind; the per-direction keys stop it
// from being reflected back to its sender.
class SessionCipher {
public:
    static constexpr int counterSize = 8;
    static constexpr int tagSize = 16;
    static constexpr int overhead = counterSize + tagSize;

    enum class Drop { Malformed, NotAuthentic, Replayed };
    struct Opened {
        std::optional<QByteArray> payload;
        std::optional<Drop> drop; // set exactly when there is no payload
    };

    SessionCipher(const SessionKeys &keys, Role localRole);

    // Whether the kind's content is private, so it travels sealed.
    static bool travelsSealed(SignalingMessageType kind);
    // The most sealed bytes a message of the kind may carry.
    static qint64 maxSealedBytes(SignalingMessageType kind);

    // The plaintext (a payload's compact JSON, a frame's picture after it)
    // sealed under the next counter; empty for a kind that does not travel
    // sealed, a plaintext over the kind's limit, or once the counter is spent.
    QByteArray seal(SignalingMessageType kind, const QByteArray &plain);
    // The payload, or why the message is dropped: the size is checked first,
    // then the tag, then that the counter is above every one accepted before.
    Opened open(SignalingMessageType kind, const QByteArray &sealed);

private:
    QByteArray associatedData(SignalingMessageType kind) const;

    QByteArray sendingKey;
    QByteArray receivingKey;
    QByteArray sessionIdBytes;
    quint64 lastSent = 0;
    quint64 lastAccepted = 0;
};

} // namespace mirel::protocol::e2e
