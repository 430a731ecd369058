#pragma once

#include "protocol/e2e/role.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirel::protocol::e2e {

class EphemeralKey;

// What one session's key agreement yields: an AES-256-GCM key per direction
// and the six-digit code the two users compare. Both parties derive the same
// values, each from its own key pair and the other's public point.
//
// Keys: HKDF-SHA-256 with
//   input key = the ECDH secret (the shared point's 32-byte X coordinate),
//   salt      = the session id as UTF-8,
//   info      = "corvane-e2e-v1 keys\n" (20 bytes) || viewer point (65 bytes)
//               || host point (65 bytes), the points raw and uncompressed,
//   length    = 64: bytes 0..31 the viewer-to-host key, 32..63 host-to-viewer.
// Code: the same with info "corvane-e2e-v1 code\n" || viewer point || host
// point and length 4; those bytes as a big-endian number mod 1 000 000,
// zero-padded to six digits. Changing either layout breaks older peers.
class SessionKeys {
public:
    static constexpr int keySize = 32;
    static constexpr int codeDigits = 6;

    // Nothing when the peer's point is not valid or the session id is empty.
    static std::optional<SessionKeys> agree(const EphemeralKey &local, Role localRole, const QByteArray &peerPoint,
                                            const QString &sessionId);

    const QString &sessionId() const { return id; }
    const QByteArray &viewerToHostKey() const { return viewerToHost; }
    const QByteArray &hostToViewerKey() const { return hostToViewer; }
    const QString &sessionCode() const { return code; }

private:
    SessionKeys(QString sessionId, QByteArray viewerToHost, QByteArray hostToViewer, QString sessionCode);

    QString id;
    QByteArray viewerToHost;
    QByteArray hostToViewer;
    QString code;
};

} // namespace mirel::protocol::e2e
