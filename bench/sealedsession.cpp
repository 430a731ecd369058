/*
 * Builds both ends of one encrypted session inside a single process. Two fresh ephemeral keys are
 * made, and each end is established from its own key, its role, the other's public point as Base64
 * text and the shared session id. Any failure stops the program with qFatal.
 */
#include "sealedsession.h"

#include "protocol/e2e/ephemeralkey.h"

using namespace mirel;
using protocol::e2e::EphemeralKey;
using protocol::e2e::Role;

namespace {

// The public point, as the Latin-1 Base64 text that establish takes here.
QString pointText(const EphemeralKey &key)
{
    return QString::fromLatin1(key.publicPoint().toBase64());
}

} // namespace

SealedSession establishSealedSession(const QString &sessionId)
{
    const std::optional<EphemeralKey> hostKey = EphemeralKey::generate();
    const std::optional<EphemeralKey> viewerKey = EphemeralKey::generate();
    if (!hostKey || !viewerKey)
        qFatal("no ephemeral key");
    // The device keys only name the peer in the session window.
    auto host = core::SessionSecurity::establish(*hostKey, Role::Host, pointText(*viewerKey), sessionId, QString());
    auto viewer = core::SessionSecurity::establish(*viewerKey, Role::Viewer, pointText(*hostKey), sessionId, QString());
    if (!host || !viewer)
        qFatal("key agreement failed");
    return {std::move(*host), std::move(*viewer)};
}
