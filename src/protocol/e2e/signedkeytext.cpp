/*
 * Builds the exact byte strings signed over the ephemeral keys: a versioned prefix and a role
 * word, then three UTF-8 fields joined by newlines. Both parties get the same bytes from the same
 * inputs.
 */
#include "protocol/e2e/signedkeytext.h"

namespace mirel::protocol::e2e {

QByteArray SignedKeyText::viewerKeyText(const QString &viewerId, const QString &targetAsSent,
                                        const QString &keyBase64)
{
    return QByteArrayLiteral("corvane-e2e-v1\nviewer\n") + viewerId.toUtf8() + '\n' + targetAsSent.toUtf8() + '\n'
           + keyBase64.toUtf8();
}

QByteArray SignedKeyText::hostKeyText(const QString &sessionId, const QString &viewerKeyBase64,
                                      const QString &hostKeyBase64)
{
    return QByteArrayLiteral("corvane-e2e-v1\nhost\n") + sessionId.toUtf8() + '\n' + viewerKeyBase64.toUtf8() + '\n'
           + hostKeyBase64.toUtf8();
}

} // namespace mirel::protocol::e2e
