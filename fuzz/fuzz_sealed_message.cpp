// Sealed messages into the viewer's side of an encrypted session, as the
// host (or a relay forging for it) sends them. The first byte picks the
// kind (low two bits) and whether the rest is sealed by the honest host
// (bit 2: the peer itself may be hostile, so its plaintext is fuzzed) or
// stands as the "sealed" text itself (the relay's guesses). What opens must
// belong to this session; an opened frame goes on into the composer, and
// what it keeps must fit the frame it came with and the largest screen.
#include "core/remoteframecomposer.h"
#include "core/sessionsecurity.h"
#include "fuzzapplication.h"
#include "protocol/e2e/ephemeralkey.h"
#include "protocol/e2e/sessioncipher.h"
#include "protocol/e2e/sessionkeys.h"

#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using mirel::network::SignalingMessageType;
using namespace mirel::protocol::e2e;

const QString sessionId = QStringLiteral("0b8f6a52-2f1e-4c55-9d1a-7c3e5b2a9f10");
constexpr SignalingMessageType kinds[] = {SignalingMessageType::ScreenFrame, SignalingMessageType::InputEvent,
                                          SignalingMessageType::PermissionUpdate,
                                          SignalingMessageType::QualityModeUpdate};

struct Session {
    std::unique_ptr<SessionCipher> host;
    std::optional<mirel::core::SessionSecurity> viewer;
};

void require(bool holds, const char *rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "Sealed message rule broken: %s\n", rule);
    std::abort();
}

Session makeSession()
{
    const auto hostKey = EphemeralKey::generate();
    const auto viewerKey = EphemeralKey::generate();
    require(hostKey && viewerKey, "no ephemeral keys");
    const auto hostKeys = SessionKeys::agree(*hostKey, Role::Host, viewerKey->publicPoint(), sessionId);
    require(bool(hostKeys), "the host cannot agree");
    Session session;
    session.host = std::make_unique<SessionCipher>(*hostKeys, Role::Host);
    session.viewer = mirel::core::SessionSecurity::establish(*viewerKey, Role::Viewer,
                                                             QString::fromLatin1(hostKey->publicPoint().toBase64()),
                                                             sessionId, QString());
    require(session.viewer.has_value(), "the viewer cannot agree");
    return session;
}

void composeFrame(const QJsonObject &payload, const QByteArray &picture)
{
    static mirel::core::RemoteFrameComposer composer;
    composer.clear();
    if (!composer.apply(payload, picture))
        return;
    const QImage &image = composer.image();
    require(!image.isNull(), "an applied frame left no picture");
    require(image.width() <= payload.value(QStringLiteral("frame_width")).toInteger()
                 && image.height() <= payload.value(QStringLiteral("frame_height")).toInteger(),
             "the picture is larger than the frame it came with");
    require(image.width() <= 7680 && image.height() <= 4320, "the picture is larger than any screen");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mirel::fuzzsupport::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Session session = makeSession();
    if (size == 0)
        return 0;
    const SignalingMessageType kind = kinds[data[0] & 3];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool sealedByHost = data[0] & 4;
    const QByteArray sealed = sealedByHost ? session.host->seal(kind, rest) : rest;
    if (sealedByHost && sealed.isEmpty())
        return 0;
    const QString text = sealedByHost ? QString::fromLatin1(sealed.toBase64()) : QString::fromLatin1(rest);
    const auto opened = session.viewer->open(kind, {{QStringLiteral("session_id"), sessionId},
                                                    {QStringLiteral("sealed"), text}});
    require(opened.payload.has_value() == opened.dropReason.isEmpty(), "a message both opened and dropped");
    if (!opened.payload)
        return 0;
    require(sealedByHost, "a message the host did not seal opened");
    require(opened.payload->value(QStringLiteral("session_id")).toString() == sessionId,
            "an opened message names another session");
    if (kind == SignalingMessageType::ScreenFrame) {
        require(!opened.attachment.isEmpty(), "an opened frame without its picture");
        composeFrame(*opened.payload, opened.attachment);
    }
    return 0;
}
