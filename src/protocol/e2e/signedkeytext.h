#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::protocol::e2e {

// The texts each party signs with its device key over its ephemeral key
// (DeviceSignature signs and checks them). Built here only, so the two sides
// cannot drift apart; keys are the Base64 texts exactly as sent.
class SignedKeyText {
public:
    static constexpr int version = 1;

    // "corvane-e2e-v1\nviewer\n" + viewer ID + "\n" + target as sent + "\n" + key.
    static QByteArray viewerKeyText(const QString &viewerId, const QString &targetAsSent, const QString &keyBase64);
    // "corvane-e2e-v1\nhost\n" + session id + "\n" + viewer key + "\n" + host key.
    static QByteArray hostKeyText(const QString &sessionId, const QString &viewerKeyBase64,
                                  const QString &hostKeyBase64);
};

} // namespace mirel::protocol::e2e
